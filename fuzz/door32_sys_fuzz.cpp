// DOOR32.SYS as the BBS leaves it when there is no DOOR.SYS: any bytes are
// read into DoorState without running past a field, and a file that is there
// is either read or refused (too short, or a handle that is none), never
// taken for a missing one, and a refusal always says why.
#include <cstddef>
#include <cstdint>

#include "door/door_start.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo_fuzz::remove_file("DOOR.SYS");
    quillo_fuzz::write_file("DOOR32.SYS", data, size);
    quillo_fuzz::Machine pc;
    DoorState = DoorStateRecord{};
    copy_field(DoorState.bbs_dir, quillo_fuzz::scratch_directory().c_str());
    try {
        int16_t result = read_door_sys();
        quillo_fuzz::require(result == 0 || result == kDropFileTooShort || result == kDropFileBadLine,
                             "DOOR32.SYS was there but was not read");
        quillo_fuzz::require(result == 0 || drop_file_refusal()[0] != '\0', "a refusal without its reason");
        quillo_fuzz::require(DoorState.door32 == 1, "DOOR32.SYS was not taken for the drop file");
    } catch (const quillo_test::ProcessExit&) {
        quillo_fuzz::fail("reading DOOR32.SYS ended the program");
    }
    quillo_fuzz::require_door_state_terminated();
    return 0;
}
