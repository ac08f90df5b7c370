// CHAIN.TXT as the BBS (or anyone who can write the drop folder) leaves it
// when it is the only drop file there: any bytes are read into DoorState
// without running past a field; a file that is there is read or refused (too
// short, or a number that is none), never taken for a missing one, and a
// refusal always says why; what is read fits the widths the door shows it in.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door/door_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int16_t result = quillo_fuzz::read_as_only_drop_file("CHAIN.TXT", data, size);
    quillo_fuzz::require(DoorState.drop_kind == kDropChainTxt, "CHAIN.TXT was not taken for the drop file");
    if (result != 0) return 0;
    quillo_fuzz::require(std::strlen(DoorState.user_name) <= 32, "a caller's name over 32 characters");
    quillo_fuzz::require(std::strlen(DoorState.sysop_name) <= 15, "a sysop's name over 15 characters");
    quillo_fuzz::require(std::strlen(DoorState.last_call_date) <= 8, "a last call over 8 characters");
    quillo_fuzz::require(DoorState.com_index >= 0 && DoorState.com_index < 99, "a port out of range");
    return 0;
}
