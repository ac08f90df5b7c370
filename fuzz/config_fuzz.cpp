// QUILLO.CNF: lines 1 to 5 into DoorState, then lines 6 and 7 as the door
// reads them, with what did not read as written told; a directory or name
// that does not fit is refused, never cut.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/config.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "pc/program/crt.h"
#include "support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo_fuzz::write_file("QUILLO.CNF", data, size);
    quillo_fuzz::Machine pc;
    DoorState = DoorStateRecord{};
    try {
        crt::FILE* config = read_config("QUILLO.CNF");
        quillo_fuzz::require(config != nullptr, "read_config returned no stream");
        read_config_rest(config);
    } catch (const quillo_test::ProcessExit& exit) {
        quillo_fuzz::require(exit.code == 1, "a refused configuration ended with a code other than 1");
    }
    quillo_fuzz::require_door_state_terminated();
    return 0;
}
