// A steady clock that moves only when a test moves it, for host parts whose
// waits would otherwise take real time.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace quillo_test {

class StepClock final : public pc::SteadyClock {
public:
    int64_t now_ns() const override { return m_now_ns; }
    void advance_ns(int64_t ns) { m_now_ns += ns; }

private:
    int64_t m_now_ns = 1'000'000'000;
};

}  // namespace quillo_test
