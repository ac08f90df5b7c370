// The status bar's pages and clock, and the screen guard in front of the
// video BIOS, on an in-process machine.
#include "supervise/status_bar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/golden_screen.h"
#include "support/screen_test_support.h"

namespace quillo_test {
namespace {

using pc::Screen;

// 14:30:00 at the default start.
constexpr int64_t kSecond = pc::kNanosPerSecond;

class StatusBarTest : public ::testing::Test {
protected:
    StatusBarTest() {
        DoorState = DoorStateRecord{};
        StatusBar = StatusBarRecord{};
        DoorState.saved_video_vector = getvect(0x10);
        setvect(0x10, screen_guard);
        DoorState.node = 3;
        DoorState.caller_baud = 2400;
        DoorState.caller_rate = 2400;
        copy_field(DoorState.user_name, "JOHN Q PUBLIC");
        copy_field(DoorState.start_clock, "14:05");
        copy_field(DoorState.last_call_date, "12/20/26");
        DoorState.times_on = 42;
        DoorState.security_level = 100;
        DoorState.uploads = 5;
        DoorState.downloads = 10;
        copy_field(DoorState.city, "SPRINGFIELD, IL");
        copy_field(DoorState.home_phone, "217-555-0101");
        copy_field(DoorState.data_phone, "217-555-0102");
        copy_field(DoorState.password, "SECRT");
        copy_field(DoorState.expiration_date, "01/01/99");
        DoorState.page_length = 23;
    }
    void after_seconds(int64_t seconds) { pc.clock.set_ns(kDefaultStartNs + seconds * kSecond); }
    std::string row(int r) const { return screen.row_bytes(r); }
    void move_cursor(int r, int c) { video(0x02, 0, 0, 0, row_column(r, c)); }

    ScreenMachine pc;
    Screen& screen = pc.screen();
};

std::string padded(const std::string& text) {
    return text + std::string(Screen::kColumns - text.size(), ' ');
}

// The status bar's colours as attribute letters: black on grey, and blinking.
constexpr AttributeLegend kBarColours = {{'g', 0x70}, {'b', 0xF0}};

TEST_F(StatusBarTest, MainPageForARemoteAndALocalCall) {
    struct PageCase {
        int16_t local_mode;
        const char* rows;
    } cases[] = {
        {0, R"(
            | 3 ( 2400) JOHN Q PUBLIC                                           14:05  14:30
            | 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys
        )"},
        {1, R"(
            | 3 (Local) JOHN Q PUBLIC                                           14:05  14:30
            | 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys
        )"},
    };
    for (const PageCase& c : cases) {
        DoorState.local_mode = c.local_mode;
        move_cursor(7, 12);
        status_show(0);
        EXPECT_EQ(screen_rows(screen, 23, 24), golden(c.rows));
        EXPECT_STREQ(DoorState.status_clock, "14:30");
        EXPECT_EQ(DoorState.status_main_page, 1);
        EXPECT_EQ(DoorState.status_busy, 0);
        // Black on grey throughout (g), the clock's colon blinking (b).
        EXPECT_EQ(attribute_rows(screen, kBarColours, 23, 24), golden(R"(
            |ggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggbggg
            |gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
        )"));
        // The cursor is back where it was, visible, and local text is yellow again.
        EXPECT_EQ(screen.cursor_row, 7);
        EXPECT_EQ(screen.cursor_column, 12);
        EXPECT_TRUE(screen.cursor_visible());
        EXPECT_EQ(pc.machine.ansi_sys().attribute(), 0x0E);
    }
}

TEST_F(StatusBarTest, KeysAndDetailsPages) {
    status_show(2);
    EXPECT_EQ(screen_rows(screen, 23, 24), golden(R"(
        |            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat
        |          [Home] = User Info      [CF10] = Answer Page      [↑↓] = Time
    )"));
    EXPECT_EQ(DoorState.status_main_page, 0);

    status_show(4);
    // Five characters of password: five asterisks, then blanks to twelve columns.
    EXPECT_EQ(screen_rows(screen, 23, 24), golden(R"(
        | SPRINGFIELD, IL                 Home : 217-555-0101    Bus : 217-555-0102
        | Pwrd : *****            Subscription : 01/01/99       Page : 23
    )"));
    EXPECT_EQ(row(24).find("SECRT"), std::string::npos);
    EXPECT_EQ(DoorState.status_main_page, 0);
    EXPECT_EQ(screen.at(24, 79).attr, 0x70);
}

TEST_F(StatusBarTest, PageOneClearsTheBarOnlyWhenAnotherPageShows) {
    status_show(0);
    screen.at(24, 79).ch = 'X';  // a cell no page writes
    status_show(1);
    EXPECT_EQ(screen.at(24, 79).ch, 'X') << "drawn over page 0 without clearing";
    EXPECT_EQ(DoorState.status_main_page, 1);

    status_show(2);
    screen.at(24, 79).ch = 'X';
    status_show(1);
    EXPECT_EQ(screen.at(24, 79).ch, ' ') << "cleared first over page 2";
    EXPECT_EQ(row(23).substr(0, 20), " 3 ( 2400) JOHN Q PU");
    EXPECT_EQ(DoorState.status_main_page, 1);
}

TEST_F(StatusBarTest, AnUnknownPageLeavesTheBarButRefreshesTheClockText) {
    status_show(2);
    const std::string top = row(23);
    after_seconds(300);
    move_cursor(4, 4);
    status_show(3);
    EXPECT_EQ(row(23), top);
    EXPECT_EQ(DoorState.status_main_page, 0);
    EXPECT_STREQ(DoorState.status_clock, "14:35");
    EXPECT_EQ(screen.cursor_row, 4);
    EXPECT_EQ(screen.cursor_column, 4);
    EXPECT_EQ(pc.machine.ansi_sys().attribute(), 0x0E);
}

// Fields wider than the page provides for keep both lines within 79 columns,
// so nothing scrolls, and keep the clock where the minute refresh writes it.
TEST_F(StatusBarTest, WideValuesNeitherScrollNorMoveTheClock) {
    struct WideCase {
        int16_t node;
        int32_t rate;
        const char* name;
        int32_t times_on, uploads, downloads;
        const char* rate_text;
    } cases[] = {
        {123, 38400, "JOHN Q PUBLIC", 42, 5, 10, "38400"},
        {7, 115200, "A NAME OF FORTY CHARACTERS IS TOO LONG.", 42, 5, 10, "115200"},  // wider than 16 bits
        {-1234, 9600, "A NAME OF FORTY CHARACTERS IS TOO LONG.", 123456, 999999, 1234567, " 9600"},
        {99, 2400, "JOHN Q PUBLIC", 2147483647, 2147483647, 2147483647, " 2400"},
    };
    for (const WideCase& c : cases) {
        fill_with_row_letters(screen);
        DoorState.node = c.node;
        DoorState.caller_rate = c.rate;
        copy_field(DoorState.user_name, c.name);
        DoorState.times_on = c.times_on;
        DoorState.uploads = c.uploads;
        DoorState.downloads = c.downloads;
        status_show(0);
        EXPECT_EQ(row(0), std::string(80, 'A')) << "the work area did not scroll";
        EXPECT_EQ(row(22), std::string(80, 'W'));
        EXPECT_NE(row(23).find(std::string("(") + c.rate_text + ")"), std::string::npos) << row(23);
        EXPECT_EQ(row(23).substr(67), "14:05  14:30 ");
        EXPECT_EQ(row(24)[79], ' ');
        EXPECT_NE(row(24).find(std::to_string(c.downloads)), std::string::npos) << row(24);
    }
}

TEST_F(StatusBarTest, ClockMovesOnAtMostOnceAMinuteOnPageZero) {
    status_show(0);
    status_clock_tick();  // the first only starts the minute
    EXPECT_EQ(row(23).substr(74, 5), "14:30");
    screen.at(24, 79).ch = 'X';
    move_cursor(9, 30);

    struct TickCase {
        int64_t seconds;
        const char* shown;
    } cases[] = {{59, "14:30"}, {60, "14:31"}, {119, "14:31"}, {185, "14:33"}, {100, "14:33"}};
    for (const TickCase& c : cases) {
        after_seconds(c.seconds);
        status_clock_tick();
        EXPECT_EQ(row(23).substr(74, 5), c.shown) << c.seconds << " s";
    }
    // Only the five clock cells change, each keeping its attribute.
    EXPECT_EQ(screen.at(24, 79).ch, 'X');
    EXPECT_EQ(row(23).substr(0, 74), padded(" 3 ( 2400) JOHN Q PUBLIC").substr(0, 67) + "14:05  ");
    EXPECT_EQ(screen.at(23, 76).attr, 0xF0);
    EXPECT_EQ(screen.at(23, 78).attr, 0x70);
    EXPECT_EQ(screen.cursor_row, 9);
    EXPECT_EQ(screen.cursor_column, 30);
    EXPECT_TRUE(screen.cursor_visible());
}

TEST_F(StatusBarTest, OtherPagesStopTheClockUntilPageZeroIsDrawnAgain) {
    status_show(0);
    status_clock_tick();
    status_show(2);
    const std::string keys = row(23);
    after_seconds(120);
    status_clock_tick();
    EXPECT_EQ(row(23), keys) << "no clock written over the keys page";
    after_seconds(150);
    status_show(0);
    EXPECT_EQ(row(23).substr(74, 5), "14:32") << "the time of the drawing";
    // Drawing does not restart the minute: 50 s after the drawing the tick
    // counts from the last refresh, at 0 s, and writes the clock.
    after_seconds(200);
    status_clock_tick();
    EXPECT_EQ(row(23).substr(74, 5), "14:33");
}

TEST_F(StatusBarTest, GuardTurnsACursorMoveIntoTheBarIntoAScroll) {
    fill_with_row_letters(screen);
    REGS regs = video(0x02, 0, 0, 0, row_column(24, 40));
    EXPECT_EQ(regs.x.dx, row_column(22, 0));
    EXPECT_EQ(screen.cursor_row, 22);
    EXPECT_EQ(screen.cursor_column, 0);
    EXPECT_EQ(row(0), std::string(80, 'B'));
    EXPECT_EQ(row(21), std::string(80, 'W'));
    EXPECT_EQ(row(22), std::string(80, ' '));
    EXPECT_EQ(screen.at(22, 0).attr, 0x07);
    EXPECT_EQ(row(23), std::string(80, 'X'));
    EXPECT_EQ(row(24), std::string(80, 'Y'));

    video(0x02, 0, 0, 0, row_column(22, 79));  // still in the work area: as asked
    EXPECT_EQ(screen.cursor_column, 79);
    EXPECT_EQ(row(0), std::string(80, 'B'));
}

TEST_F(StatusBarTest, GuardKeepsScrollsAndClearsOffTheBar) {
    struct ScrollCase {
        uint16_t upper_left, lower_right;
        uint8_t lines;
        char row0, row21, row22;  // what the rows hold after it
    } cases[] = {
        {row_column(0, 0), row_column(24, 79), 0, ' ', ' ', ' '},  // the whole screen: rows 0 to 22
        {row_column(0, 0), row_column(23, 40), 1, 'B', 'W', ' '},  // the corner goes to row 22, column 79
        {row_column(0, 0), row_column(21, 79), 1, 'B', ' ', 'W'},  // within the work area: as asked
    };
    for (const ScrollCase& c : cases) {
        fill_with_row_letters(screen);
        video(0x06, c.lines, 0x0700, c.upper_left, c.lower_right);
        EXPECT_EQ(row(0), std::string(80, c.row0));
        EXPECT_EQ(row(21), std::string(80, c.row21));
        EXPECT_EQ(row(22), std::string(80, c.row22));
        EXPECT_EQ(row(23), std::string(80, 'X'));
        EXPECT_EQ(row(24), std::string(80, 'Y'));
    }
}

TEST_F(StatusBarTest, GuardTurnsALineFeedOnRow22IntoAScroll) {
    fill_with_row_letters(screen);
    move_cursor(22, 40);
    REGS regs = video(0x0E, '\n');
    // The registers of a cursor read.
    EXPECT_EQ(regs.x.ax, 0x0300);
    EXPECT_EQ(regs.x.dx, row_column(22, 0));
    EXPECT_EQ(regs.x.cx, screen.cursor_shape);
    EXPECT_EQ(screen.cursor_row, 22);
    EXPECT_EQ(screen.cursor_column, 0);
    EXPECT_EQ(row(0), std::string(80, 'B'));
    EXPECT_EQ(row(22), std::string(80, ' '));
    EXPECT_EQ(row(23), std::string(80, 'X'));

    // On other rows a line feed is a line feed.
    fill_with_row_letters(screen);
    move_cursor(10, 40);
    video(0x0E, '\n');
    EXPECT_EQ(screen.cursor_row, 11);
    EXPECT_EQ(screen.cursor_column, 40);
    EXPECT_EQ(row(0), std::string(80, 'A'));

    // A character in the last cell of row 22 moves the cursor to row 23:
    // that is the BIOS's own doing, and the guard lets it be.
    move_cursor(22, 79);
    video(0x0E, '#');
    EXPECT_EQ(screen.cursor_row, 23);
    EXPECT_EQ(screen.cursor_column, 0);
    EXPECT_EQ(row(0), std::string(80, 'A'));
}

TEST_F(StatusBarTest, GuardLetsTheBarsOwnDrawingThrough) {
    fill_with_row_letters(screen);
    DoorState.status_busy = 1;
    video(0x02, 0, 0, 0, row_column(24, 40));
    EXPECT_EQ(screen.cursor_row, 24);
    EXPECT_EQ(screen.cursor_column, 40);
    video(0x06, 0, 0x0700, row_column(23, 0), row_column(24, 79));
    EXPECT_EQ(trimmed_row(screen, 23), "");
    EXPECT_EQ(row(0), std::string(80, 'A'));
}

// Everything the door prints goes through the DOS console and its ANSI
// driver; the bar stays put however much scrolls past above it.
TEST_F(StatusBarTest, ConsoleOutputScrollsBelowTheBar) {
    status_show(0);
    const std::string top = row(23);
    const std::string bottom = row(24);
    for (int line = 1; line <= 40; ++line) crt::printf("line %d\n", line);
    crt::printf("\x1b[2J\x1b[25;1Hlast");
    EXPECT_EQ(row(23), top);
    EXPECT_EQ(row(24), bottom);
    EXPECT_EQ(trimmed_row(screen, 22), "last");
    EXPECT_EQ(trimmed_row(screen, 21), "");
    EXPECT_EQ(screen.cursor_row, 22);
}

TEST_F(StatusBarTest, ScrollWorkAreaMovesRowsZeroToTwentyTwo) {
    fill_with_row_letters(screen);
    move_cursor(5, 5);
    scroll_work_area();
    EXPECT_EQ(row(0), std::string(80, 'B'));
    EXPECT_EQ(row(21), std::string(80, 'W'));
    EXPECT_EQ(row(22), std::string(80, ' '));
    EXPECT_EQ(screen.at(22, 10).attr, 0x07);
    EXPECT_EQ(row(23), std::string(80, 'X'));
    EXPECT_EQ(screen.cursor_row, 22);
    EXPECT_EQ(screen.cursor_column, 0);
}

// In a whole door run: the bar from the start, and its clock kept going by
// the key reader while the door waits for a comment line.
TEST(StatusBarCall, DrawnAtTheStartAndItsClockKeptGoingWhileTheDoorWaits) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    DoorRun door;
    door.script.wait_for(" 1:").snapshot().advance_seconds(61).snapshot().type("\r");
    DoorResult result = run_door(door);
    ASSERT_EQ(result.snapshots.size(), 2u);
    const std::string page = " 1 (Local) JOHN Q PUBLIC                                           14:30  14:3";
    const std::string counts =
        "\n 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys\n";
    EXPECT_NE(result.snapshots[0].find(page + "0" + counts), std::string::npos) << result.snapshots[0];
    EXPECT_NE(result.snapshots[1].find(page + "1" + counts), std::string::npos) << result.snapshots[1];
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace quillo_test
