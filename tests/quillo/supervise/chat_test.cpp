// The chat line: word wrap at 76 columns, erasing, the minutes given back,
// with a caller on COM1 of an in-process machine.
#include "supervise/chat.h"

#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "door/door_state.h"
#include "pc/hw/uart.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "serial/uart_driver.h"
#include "support/scripted_line.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// What the caller's terminal is sent to rub out count characters: step back, overwrite with a
// blank, step back again.
std::string erased(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\b \b";
    return text;
}

// A screen row reads back as 80 characters, blanks included. The text must not be longer than 80,
// or the unsigned count wraps.
std::string padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
}

// The chat code works on the globals DoorState, ComPort and ChatState, which are cleared for each
// test. The port is really opened, so what the caller sees can be read from the line byte by byte.
class Chat : public ::testing::Test {
protected:
    Chat() {
        DoorState = DoorStateRecord{};
        ComPort = ComPortRecord{};
        ChatState = ChatStateRecord{};
        DoorState.minutes_left = 60;
        // With the start set to the machine's present time, no minute of the 60 has been used when
        // a test begins.
        DoorState.start_time = crt::time(nullptr);
        DoorState.port_baud = 2400;
        DoorState.page_length = 24;  // 0 would have every newline take a waiting key
        copy_field(DoorState.sysop_name, "Fred");
        com_open(1200, 4, 0x3F8);
    }
    ~Chat() override { com_close(); }
    // These tests call chat_put_char without chat_mode, so the width must be set by hand after the
    // reset. DoorState is left alone, its line count included.
    void fresh_line() {
        ChatState = ChatStateRecord{};
        ChatState.width = 76;
        line.sent.clear();
        clear_local();
    }
    void put(const std::string& text) {
        for (char c : text) chat_put_char(static_cast<uint8_t>(c));
    }
    std::string row(int r) { return pc.machine.screen().row_bytes(r); }

    ScriptedLine line;
    TestMachine pc;
    pc::Uart& com1 = pc::attach_uart(pc.machine, 0x3F8, 4, line);
};

TEST_F(Chat, WordsThatDoNotFitMoveWholeToTheNextLine) {
    const std::string letters =
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab";
    const std::string a72(72, 'a');
    const std::string a74(74, 'a');
    const std::string a76(76, 'a');
    // The expected caller text is exact, erasures included. In the second case the 72 letters, a
    // blank and "bcd" fill all 76 columns, so "e" does not fit: four erasures remove "bcd" and the
    // blank, and "bcde" starts the next row. In the fourth, Backspace has already removed the
    // blank, so there is no word to move and "d" goes down alone.
    struct WrapCase {
        const char* what;
        std::string typed;
        std::string caller;
        std::string row0, row1;
        int column;
        int wraps;  // each counts a line for paging
    } cases[] = {
        {"80 letters without a blank: nothing erased", letters,
         letters.substr(0, 76) + "\r\n" + letters.substr(76), letters.substr(0, 76), letters.substr(76), 4,
         1},
        {"a word in columns 73 to 75 moves with the blank before it erased", a72 + " bcde" + "f",
         a72 + " bcd" + erased(4) + "\r\nbcde" + "f", a72, "bcdef", 5, 1},
        {"a blank on a full line starts the next, unseen", a76 + " b", a76 + "\r\nb", a76, "b", 1, 0},
        {"a word whose blank was erased is not moved", a74 + " \bbcd", a74 + " " + erased(1) + "bc\r\nd",
         a74 + "bc", "d", 1, 1},
        {"DEL erases as Backspace does",
         "ab\x7f"
         "c",
         "ab" + erased(1) + "c", "ac", "", 2, 0},
        {"Backspace at the start of a line does nothing", "\b\bab", "ab", "ab", "", 2, 0},
        {"CR from either side ends the line", "abc\rd", "abc\r\nd", "abc", "d", 1, 0},
    };
    for (const WrapCase& c : cases) {
        fresh_line();
        // The count runs on from case to case, so only the difference is compared. A line ended by
        // CR, or by a blank on a full line, adds nothing to it.
        const int16_t lines_before = DoorState.line_count;
        put(c.typed);
        EXPECT_EQ(line.sent_text(), c.caller) << c.what;
        EXPECT_EQ(row(0), padded(c.row0)) << c.what;
        EXPECT_EQ(row(1), padded(c.row1)) << c.what;
        EXPECT_EQ(ChatState.column, c.column) << c.what;
        EXPECT_EQ(DoorState.line_count - lines_before, c.wraps) << c.what;
    }
}

TEST_F(Chat, LocalCallShowsTheLineOnTheScreenOnly) {
    DoorState.local_mode = 1;
    fresh_line();
    // The word still wraps on the screen, though the open port is sent nothing, not even the
    // erasures.
    put(std::string(72, 'a') + " bcde\r");
    EXPECT_EQ(line.sent_text(), "");
    EXPECT_EQ(row(1), padded("bcde"));
}

TEST_F(Chat, WholeMinutesOfTheChatAreGivenBack) {
    struct TimerCase {
        int seconds;
        int16_t minutes;
    } cases[] = {{59, 0}, {61, 1}, {210, 3}};
    for (const TimerCase& c : cases) {
        // Starting from 2 shows that the minutes are added and do not replace the adjustment. Part
        // minutes are dropped: 210 s / 60 gives 3.
        DoorState.time_adjust = 2;
        const int64_t start = pc.clock.now_ns();
        chat_timer(1);
        pc.clock.set_ns(start + c.seconds * pc::kNanosPerSecond);
        chat_timer(0);
        EXPECT_EQ(DoorState.time_adjust, 2 + c.minutes) << c.seconds << " s";
        EXPECT_EQ(ChatState.ended - ChatState.started, c.seconds);
        // The time left is worked out again at once, the minutes included.
        const int32_t elapsed = (crt::time(nullptr) - DoorState.start_time) / 60;
        // The clock runs on through the cases: after 59 + 61 + 210 = 330 s, 5 minutes have gone
        // and 3 are given back, so 60 + 5 - 5 = 60 are left.
        EXPECT_EQ(DoorState.time_left, 60 + DoorState.time_adjust - elapsed) << c.seconds << " s";
    }
}

// Minutes given back stop at the top of the word, as a long chat with a
// caller whose time bank is full leaves the call going.
TEST_F(Chat, MinutesGivenBackStopAtTheTopOfTheWord) {
    DoorState.time_adjust = 32766;
    const int64_t start = pc.clock.now_ns();
    chat_timer(1);
    pc.clock.set_ns(start + 180 * pc::kNanosPerSecond);
    chat_timer(0);  // returns: the call goes on
    // 32766 + 3 would be 32769, which a signed 16-bit word holds as -32767. The time left, 60 +
    // 32767 - 3 = 32824, is held to the same limit.
    EXPECT_EQ(DoorState.time_adjust, 32767);
    EXPECT_EQ(DoorState.time_left, 32767);
}

// The sysop's Esc, then the caller's bytes reaching the ring at once, as an
// interrupt right after the key does.
InterruptHandler g_keyboard_bios;
// The hook is handed only the registers, so the test's line and its once-only flag have to reach
// it through globals.
ScriptedLine* g_line;
bool g_caller_came;
void keyboard_then_caller(REGS& regs) {
    // Noted before the real handler runs, because a key read (AH = 0) returns the scan code in AH.
    const bool reading = regs.h.ah == 0x00;
    g_keyboard_bios(regs);
    if (!reading || regs.h.al != 27 || g_caller_came) return;
    g_caller_came = true;
    g_line->arrive("late");
    // Delivers the receive interrupt now, so "late" is in the ring before the chat gets its Esc
    // back.
    pc::machine().service_interrupts();
    pc::machine().keyboard().push(0x1051);  // Q, and Esc again
    pc::machine().keyboard().push(0x011B);
}

TEST_F(Chat, TheSysopsEscEndsTheChatWhateverTheCallerSendsAfterIt) {
    g_line = &line;
    g_caller_came = false;
    g_keyboard_bios = getvect(0x16);
    // The hook must be in place before chat_mode reads the Esc queued below, and the old handler
    // is put back afterwards.
    setvect(0x16, keyboard_then_caller);
    pc.machine.keyboard().push(0x011B);
    chat_mode();
    setvect(0x16, g_keyboard_bios);
    EXPECT_EQ(DoorState.chat_active, 0);
    const std::string sent = line.sent_text();
    EXPECT_NE(sent.find("Hi, This Is Fred\r\n\x07\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("late"), std::string::npos) << "nothing of the caller's was put on the chat line";
    EXPECT_EQ(sent.find('Q'), std::string::npos);
    EXPECT_EQ(com_rx_empty(), 0) << "the caller's bytes wait in the ring";
    // Q and the second Esc are still queued: the chat ended on the first Esc and read no further
    // key.
    EXPECT_FALSE(pc.machine.keyboard().empty());
}

}  // namespace
}  // namespace quillo_test
