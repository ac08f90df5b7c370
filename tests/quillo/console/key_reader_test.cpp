// The key reader, the tick wait and the small text helpers, in process.
#include <gtest/gtest.h>

#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "support/door_state_setup.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

class KeyReader : public ::testing::Test {
protected:
    KeyReader() { begin_local_call(); }
    TestMachine pc;
};

TEST_F(KeyReader, LettersComeBackUpperCaseUnlessKeptAsTyped) {
    struct KeyCase {
        uint16_t key_word;
        int16_t no_upcase;
        KeyCode expected;
    } cases[] = {
        {0x1071, 0, 'Q'},   // q
        {0x1071, 1, 'q'},   // during comment entry
        {0x0231, 0, '1'},   // digits as they are
        {0x0082, 0, 0x82},  // é (code page 437) as it is
        {0x1C0D, 0, 13},    // Enter
        {0x0E08, 0, 8},     // Backspace
        {0x00FF, 0, 0},     // 255 goes to the hot keys and means nothing
        {0x3B00, 0, 0},     // F1: no hot key
        {0x6700, 0, 359},   // Ctrl-F10 is handed back
    };
    for (const KeyCase& c : cases) {
        DoorState.no_upcase = c.no_upcase;
        pc.machine.keyboard().push(c.key_word);
        EXPECT_EQ(get_key(), c.expected) << std::hex << c.key_word;
        EXPECT_EQ(get_key(), 0) << "nothing left after " << std::hex << c.key_word;
    }
}

TEST_F(KeyReader, KeyPendingLooksWithoutTaking) {
    EXPECT_EQ(key_pending(), 0);
    pc.machine.keyboard().push(0x1E61);  // a
    EXPECT_EQ(key_pending(), 'a');
    EXPECT_EQ(key_pending(), 'a');
    pc.machine.keyboard().pop();
    pc.machine.keyboard().push(0x4700);  // Home: no ASCII byte
    EXPECT_EQ(key_pending(), 0);
}

TEST_F(KeyReader, TrimRight) {
    struct TrimCase {
        const char* in;
        const char* out;
    } cases[] = {{"abc   ", "abc"}, {"   ", ""}, {"", ""}, {" a b ", " a b"}, {"tab\t", "tab\t"}};
    for (const TrimCase& c : cases) {
        char text[16];
        std::strcpy(text, c.in);
        EXPECT_STREQ(trim_right(text), c.out);
    }
}

// 2026-12-22 23:59:59.5 UTC: a second wait crosses midnight.
constexpr int64_t kJustBeforeMidnightNs = (1'797'983'999LL) * pc::kNanosPerSecond + 500'000'000;

int dos_day(REGS* date) {
    date->h.ah = 0x2A;
    int86(0x21, date, date);
    return date->h.dl;
}

TEST(TickDelay, WaitAcrossMidnightMovesDosToTheNewDay) {
    TestMachine pc(kJustBeforeMidnightNs);
    REGS date{};
    EXPECT_EQ(dos_day(&date), 22);
    int64_t before = pc.clock.now_ns();
    tick_delay(20);
    double waited = static_cast<double>(pc.clock.now_ns() - before) / 1e9;
    EXPECT_GT(waited, 19 * 0.0549);
    EXPECT_LT(waited, 20 * 0.0550);
    EXPECT_EQ(dos_day(&date), 23);
    EXPECT_EQ(date.h.dh, 12);
}

TEST(TickDelay, ReadingTheTicksWithoutPuttingTheFlagBackLeavesDosBehind) {
    // This is what tick_delay guards against: the BIOS flag is read once.
    TestMachine pc(kJustBeforeMidnightNs);
    pc.clock.advance_ns(1'000'000'000);
    REGS ticks{};
    ticks.h.ah = 0x00;
    int86(0x1A, &ticks, &ticks);
    EXPECT_EQ(ticks.h.al, 1);  // midnight has passed
    REGS date{};
    EXPECT_EQ(dos_day(&date), 22);
}

TEST(TickDelay, OneTickReturnsAtTheNextChange) {
    TestMachine pc;
    int64_t before = pc.clock.now_ns();
    tick_delay(1);
    EXPECT_LE(pc.clock.now_ns() - before, 55'000'000);
}

}  // namespace
}  // namespace quillo_test
