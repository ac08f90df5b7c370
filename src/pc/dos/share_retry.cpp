#include "pc/dos/share_retry.h"

#include <unistd.h>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace pc {

namespace {
constexpr uint8_t kDosIdleVector = 0x28;
constexpr int64_t kLeastRealWaitNs = 500'000'000;

// A wait in progress: its idle interrupt is running, and a lock asked for
// from there shares its deadline.
bool g_waiting = false;
int64_t g_deadline_ns = 0;

// Marks the wait as running for the time of its idle interrupt, whichever
// way the interrupt is left.
struct WaitingScope {
    explicit WaitingScope(int64_t deadline_ns) {
        g_waiting = true;
        g_deadline_ns = deadline_ns;
    }
    ~WaitingScope() { g_waiting = false; }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;
};
}  // namespace

unsigned lock_with_retry(Machine& pc, int handle, bool lock, int32_t offset, int32_t length) {
    DosKernel& dos = pc.dos();
    unsigned result = dos.lock(handle, lock, offset, length);
    if (result != kDosErrLockViolation || !lock) return result;

    const bool nested = g_waiting;
    const int64_t deadline_ns = nested ? g_deadline_ns : pc.clock().now_ns() + dos.lock_wait();
    const int64_t real_start_ns = monotonic_ns();
    for (;;) {
        if (pc.clock().now_ns() >= deadline_ns) {
            // A machine clock that runs fast still leaves a holder a moment
            // of real time to finish its write.
            if (monotonic_ns() - real_start_ns >= kLeastRealWaitNs) return kDosErrLockViolation;
            usleep(1000);
        } else if (nested || dos.ending()) {
            pc.idle();
        } else {
            {
                WaitingScope waiting(deadline_ns);
                REGS regs{};
                pc.software_interrupt(kDosIdleVector, regs);
            }
            pc.idle();
        }
        result = dos.lock(handle, lock, offset, length);
        if (result != kDosErrLockViolation) return result;
    }
}

}  // namespace pc
