// DOOR32.SYS as the BBS leaves it when it is the only drop file there: any
// bytes are read into DoorState without running past a field, and a file
// that is there is either read or refused (too short, or a handle that is
// none), never taken for a missing one, and a refusal always says why.
#include <cstddef>
#include <cstdint>

#include "door/door_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo_fuzz::read_as_only_drop_file("DOOR32.SYS", data, size);
    quillo_fuzz::require(DoorState.door32 == 1, "DOOR32.SYS was not taken for the drop file");
    return 0;
}
