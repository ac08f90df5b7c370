// In-process tests of door routines start from this: DoorState as at load,
// then a local call with an hour left that began now (the machine's clock),
// so the time check in the key reader does not end the "call".
#pragma once

#include "door/door_state.h"
#include "pc/program/crt.h"

namespace quillo_test {

inline void begin_local_call() {
    DoorState = DoorStateRecord{};
    DoorState.local_mode = 1;
    DoorState.minutes_left = 60;
    DoorState.start_time = crt::time(nullptr);
    DoorState.last_activity = DoorState.start_time;
}

}  // namespace quillo_test
