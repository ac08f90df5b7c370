// Two kinds of time. The machine's clock (Clock): everything the door reads
// as time (the library clock, time-of-day and date strings, BIOS ticks)
// derives from it, so a test can replace it and step it exactly. The host's
// steady time (SteadyClock): what the host's parts measure their own waits on
// (a lone Esc, a stage's answer, the pace of redraws), which only goes
// forward; each part is given one, so a test steps that too.
#pragma once

#include <cstdint>

namespace pc {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, nanoseconds since the Unix epoch.
    virtual int64_t now_ns() = 0;
    // Host time to wait, in nanoseconds, until this clock reads deadline_ns
    // (0 when it already does).
    virtual int64_t host_ns_until(int64_t deadline_ns) = 0;
};

// The host's real-time clock.
class RealClock final : public Clock {
public:
    int64_t now_ns() override;
    int64_t host_ns_until(int64_t deadline_ns) override;
};

// Real time running `rate` times as fast from the moment of construction, so
// that four minutes of inactivity can be tried in four seconds.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double rate);
    int64_t now_ns() override;
    int64_t host_ns_until(int64_t deadline_ns) override;

private:
    double m_rate;
    int64_t m_wall_origin_ns;
    int64_t m_mono_origin_ns;
};

// A clock that moves only when told to: tests advance it.
class SimClock final : public Clock {
public:
    explicit SimClock(int64_t start_ns) : m_now_ns(start_ns) {}
    int64_t now_ns() override { return m_now_ns; }
    int64_t host_ns_until(int64_t) override { return 0; }
    void set_ns(int64_t ns) { m_now_ns = ns; }
    void advance_ns(int64_t ns) { m_now_ns += ns; }

private:
    int64_t m_now_ns;
};

// CLOCK_MONOTONIC, in nanoseconds.
int64_t monotonic_ns();

class SteadyClock {
public:
    virtual ~SteadyClock() = default;
    // Nanoseconds on a clock that never goes back (its origin means nothing).
    virtual int64_t now_ns() const = 0;
};

// The process's steady clock: monotonic_ns().
const SteadyClock& real_steady_clock();

}  // namespace pc
