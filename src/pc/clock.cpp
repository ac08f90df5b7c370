/*
 * Reads the host's real-time and monotonic clocks as nanosecond counts. A scaled clock takes its
 * starting date from the first and its progress from the second, so a later change of the host's
 * date does not move it.
 */
#include "pc/clock.h"

#include <time.h>

namespace pc {

namespace {
int64_t read_clock_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}
}  // namespace

int64_t monotonic_ns() {
    return read_clock_ns(CLOCK_MONOTONIC);
}

namespace {
class RealSteadyClock final : public SteadyClock {
public:
    int64_t now_ns() const override { return monotonic_ns(); }
};
}  // namespace

const SteadyClock& real_steady_clock() {
    static const RealSteadyClock clock;
    return clock;
}

int64_t RealClock::now_ns() {
    return read_clock_ns(CLOCK_REALTIME);
}

int64_t RealClock::host_ns_until(int64_t deadline_ns) {
    int64_t wait = deadline_ns - now_ns();
    return wait > 0 ? wait : 0;
}

ScaledClock::ScaledClock(double rate)
    : m_rate(rate > 0 ? rate : 1.0),
      m_wall_origin_ns(read_clock_ns(CLOCK_REALTIME)),
      m_mono_origin_ns(monotonic_ns()) {}

int64_t ScaledClock::now_ns() {
    // At rate 60, 2 s of monotonic time reads as 120 s past the wall origin.
    auto elapsed = static_cast<double>(monotonic_ns() - m_mono_origin_ns);
    return m_wall_origin_ns + static_cast<int64_t>(elapsed * m_rate);
}

int64_t ScaledClock::host_ns_until(int64_t deadline_ns) {
    // The wait is in scaled time: 60 s left at rate 60 is 1 s for the host. The constructor keeps
    // the rate above zero for this division.
    int64_t wait = deadline_ns - now_ns();
    return wait > 0 ? static_cast<int64_t>(static_cast<double>(wait) / m_rate) : 0;
}

}  // namespace pc
