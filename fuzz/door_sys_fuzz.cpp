// DOOR.SYS as the BBS (or anyone who can write the BBS directory) leaves it:
// any bytes are read into DoorState without running past a field, and only a
// file that ends before the caller's name is refused.
#include <cstddef>
#include <cstdint>

#include "door/door_start.h"
#include "door/door_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int16_t result = quillo_fuzz::read_as_only_drop_file("DOOR.SYS", data, size);
    quillo_fuzz::require(result == 0 || result == kDropFileTooShort, "DOOR.SYS refused for a line");
    quillo_fuzz::require(DoorState.drop_kind == kDropDoorSys, "DOOR.SYS was not taken for the drop file");
    return 0;
}
