// SHARE's retry of a locked region: a program's lock call on a range another
// process holds is asked for again at every BIOS tick until the machine's
// lock wait runs out, with the DOS idle interrupt raised meanwhile.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

// How long a log's line waits for a lock another program keeps on the log,
// the program's lines (DosKernel::set_brief_locks) and the host's alike: a
// moment, then the line is given up and kept for a later one. A caller must
// not wait the whole lock wait for every line the door logs.
constexpr int64_t kBriefLockWaitNs = 250'000'000;

// 0 when granted, else the DOS error (33 once the wait has run out). At each
// refusal the machine raises int 28h, where the program hooks what must go
// on while DOS waits for it, then sleeps until host input or the next tick.
// A lock asked for from within that interrupt, or once the process is
// ending, raises no interrupt and waits no longer than the wait already
// running; however fast the machine's clock runs, the holder gets at least
// half a second of real time before a wait is given up. Once the host has
// been told to end the program (HostLink::told_to_end), a wait gives up at
// the next tick: from the idle interrupt or the process's end at once, the
// program's own wait after its idle interrupt has had its turn. A brief
// wait (a log's line) asks for kBriefLockWaitNs at most, of the machine's
// clock and of real time alike, and raises no idle interrupt: a log written
// from anywhere in the program never runs the program from inside itself.
unsigned lock_with_retry(Machine& pc, int handle, bool lock, int32_t offset, int32_t length);

}  // namespace pc
