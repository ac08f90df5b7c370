// The BIOS time of day follows the wall clock, also on a day the clocks change.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "pc/program/dos.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

class InTimeZone {
public:
    explicit InTimeZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InTimeZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

std::string dos_time() {
    REGS regs{};
    regs.h.ah = 0x2C;
    int86(0x21, &regs, &regs);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", regs.h.ch, regs.h.cl, regs.h.dh);
    return text;
}

uint32_t ticks() {
    REGS regs{};
    regs.h.ah = 0x00;
    int86(0x1A, &regs, &regs);
    return static_cast<uint32_t>(regs.x.cx) << 16 | regs.x.dx;
}

TEST(TimeOfDay, SpringForwardMovesTheClockOnByAnHour) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York")) GTEST_SKIP() << "no time zone data";
    InTimeZone new_york("America/New_York");
    // 2026-03-08 01:59:59 EST; two seconds later it is 03:00:01 EDT.
    TestMachine pc(1'772'953'199LL * pc::kNanosPerSecond);
    EXPECT_EQ(dos_time(), "01:59:59");
    uint32_t before = ticks();
    pc.clock.advance_ns(2 * pc::kNanosPerSecond);
    EXPECT_EQ(dos_time(), "03:00:01");
    // An hour and two seconds of ticks later, as the wall clock says.
    EXPECT_NEAR(static_cast<double>(ticks() - before), 3602 * 18.2065, 2);
}

TEST(TimeOfDay, TicksCountFromLocalMidnight) {
    TestMachine pc;  // 14:30:00 UTC
    EXPECT_NEAR(static_cast<double>(ticks()), (14 * 3600 + 30 * 60) * 18.2065, 2);
    EXPECT_EQ(dos_time(), "14:30:00");
}

}  // namespace
}  // namespace quillo_test
