// DORINFO1.DEF as the BBS (or anyone who can write the drop folder) leaves it
// when it is the only drop file there: any bytes are read into DoorState
// without running past a field; a file that is there is read or refused (too
// short, or a line that is not what it must be), never taken for a missing
// one, and a refusal always says why; what is read fits the widths the door
// shows it in.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door/door_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int16_t result = quillo_fuzz::read_as_only_drop_file("DORINFO1.DEF", data, size);
    quillo_fuzz::require(DoorState.drop_kind == kDropDorinfoDef,
                         "DORINFO1.DEF was not taken for the drop file");
    if (result != 0) return 0;
    quillo_fuzz::require(std::strlen(DoorState.user_name) <= 32, "a caller's name over 32 characters");
    quillo_fuzz::require(std::strlen(DoorState.sysop_name) <= 15, "a sysop's name over 15 characters");
    quillo_fuzz::require(std::strlen(DoorState.city) <= 30, "a city over 30 characters");
    quillo_fuzz::require(DoorState.node == 1, "DORINFO1.DEF read as another node's");
    return 0;
}
