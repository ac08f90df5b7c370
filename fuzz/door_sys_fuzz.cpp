// DOOR.SYS as the BBS (or anyone who can write the BBS directory) leaves it:
// any bytes are read into DoorState without running past a field.
#include <cstddef>
#include <cstdint>

#include "door/door_start.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo_fuzz::write_file("DOOR.SYS", data, size);
    quillo_fuzz::Machine pc;
    DoorState = DoorStateRecord{};
    copy_field(DoorState.bbs_dir, quillo_fuzz::scratch_directory().c_str());
    try {
        int16_t result = read_door_sys();
        quillo_fuzz::require(result == 0 || result == kDropFileTooShort,
                             "DOOR.SYS was there but was not read");
    } catch (const quillo_test::ProcessExit&) {
        quillo_fuzz::fail("reading DOOR.SYS ended the program");
    }
    quillo_fuzz::require_door_state_terminated();
    return 0;
}
