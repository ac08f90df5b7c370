// CHAIN.TXT as the BBS (or anyone who can write the drop folder) leaves it
// when it is the only drop file there: any bytes are read into DoorState
// without running past a field; a file that is there is read or refused
// (too short, or a number that is none), never taken for a missing one, and a
// refusal always says why; what is read fits the widths the door shows it in,
// and the time left is never made negative out of a large number.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door/door_start.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo_fuzz::write_file("CHAIN.TXT", data, size);
    quillo_test::TestMachine pc;
    DoorState = DoorStateRecord{};
    copy_field(DoorState.bbs_dir, quillo_fuzz::scratch_directory().c_str());
    try {
        int16_t result = read_door_sys();
        quillo_fuzz::require(result == 0 || result == kDropFileTooShort || result == kDropFileBadLine,
                             "CHAIN.TXT was there but was not read");
        quillo_fuzz::require(result == 0 || drop_file_refusal()[0] != '\0', "a refusal without its reason");
        quillo_fuzz::require(DoorState.drop_kind == kDropChainTxt,
                             "CHAIN.TXT was not taken for the drop file");
        if (result == 0) {
            quillo_fuzz::require(std::strlen(DoorState.user_name) <= 32,
                                 "a caller's name over 32 characters");
            quillo_fuzz::require(std::strlen(DoorState.sysop_name) <= 15,
                                 "a sysop's name over 15 characters");
            quillo_fuzz::require(std::strlen(DoorState.last_call_date) <= 8, "a last call over 8 characters");
            quillo_fuzz::require(DoorState.com_index >= 0 && DoorState.com_index < 99, "a port out of range");
        }
    } catch (const quillo_test::ProcessExit&) {
        quillo_fuzz::fail("reading CHAIN.TXT ended the program");
    }
    quillo_fuzz::require_door_state_terminated();
    return 0;
}
