#include "pc/dos/share_retry.h"

#include <unistd.h>

#include <algorithm>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/program/dos.h"

namespace pc {

namespace {
constexpr uint8_t kDosIdleVector = 0x28;
constexpr int64_t kLeastRealWaitNs = 500'000'000;

// Marks the wait as running, in the DOS kernel, for the time of its idle
// interrupt, whichever way the interrupt is left.
struct WaitingScope {
    WaitingScope(DosKernel& dos, int64_t deadline_ns) : m_dos(dos) {
        m_dos.set_retry_deadline_ns(deadline_ns);
    }
    ~WaitingScope() { m_dos.set_retry_deadline_ns(0); }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;

private:
    DosKernel& m_dos;
};
}  // namespace

unsigned lock_with_retry(Machine& pc, int handle, bool lock, int32_t offset, int32_t length) {
    DosKernel& dos = pc.dos();
    unsigned result = dos.lock(handle, lock, offset, length);
    if (result != kDosErrLockViolation || !lock) return result;

    const bool nested = dos.retry_deadline_ns() != 0;
    const bool brief = dos.brief_locks();
    const int64_t own_deadline_ns =
        pc.clock().now_ns() + (brief ? std::min(kBriefLockWaitNs, dos.lock_wait()) : dos.lock_wait());
    // A wait inside another ends with it, or sooner when brief.
    const int64_t deadline_ns = nested ? std::min(dos.retry_deadline_ns(), own_deadline_ns) : own_deadline_ns;
    const int64_t least_real_ns = brief ? kBriefLockWaitNs : kLeastRealWaitNs;
    const bool without_idle = nested || brief || dos.ending();
    const int64_t real_start_ns = monotonic_ns();
    for (;;) {
        // Told to end: a process that is ending (or a wait inside another,
        // or a brief one) gives up at once; the program's own wait first
        // serves its idle interrupt, which may end it on its own way out.
        if (without_idle && pc.host().told_to_end()) return kDosErrLockViolation;
        if (pc.clock().now_ns() >= deadline_ns) {
            // A machine clock that runs fast still leaves a holder a moment
            // of real time to finish its write.
            if (monotonic_ns() - real_start_ns >= least_real_ns) return kDosErrLockViolation;
            usleep(1000);
        } else if (without_idle) {
            pc.pacing().watch_ticks();  // asked again at the next tick
            pc.idle();
        } else {
            {
                WaitingScope waiting(dos, deadline_ns);
                REGS regs{};
                pc.software_interrupt(kDosIdleVector, regs);
            }
            if (pc.host().told_to_end()) return kDosErrLockViolation;
            pc.pacing().watch_ticks();
            pc.idle();
        }
        result = dos.lock(handle, lock, offset, length);
        if (result != kDosErrLockViolation) return result;
    }
}

}  // namespace pc
