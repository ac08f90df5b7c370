// The machine's core: which machine is the current one, and how long an idle
// program sleeps.
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pc/io_bus.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "support/test_host.h"

namespace {

using quillo_test::kDefaultStartNs;
using quillo_test::QuietHost;

struct BareMachine {
    pc::SimClock clock{kDefaultStartNs};
    QuietHost host{clock};
    pc::Machine machine{clock, host, pc::DriveMap::standard()};
};

TEST(CurrentMachine, IsTheOneTheDoorsCallsReachWhileTheScopeLasts) {
    BareMachine first;
    BareMachine second;
    EXPECT_EQ(pc::g_current_machine, nullptr) << "building a machine does not make it current";
    for (BareMachine* m : {&first, &second}) {
        pc::CurrentMachine current(m->machine);
        pokeb(0x40, 0x10, m == &first ? 1 : 2);
    }
    EXPECT_EQ(pc::g_current_machine, nullptr);
    EXPECT_EQ(first.machine.bios_data_area()[0x10], 1);
    EXPECT_EQ(second.machine.bios_data_area()[0x10], 2);
}

TEST(CurrentMachineDeathTest, ASecondScopeWhileOneIsOpenIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BareMachine first;
            BareMachine second;
            pc::CurrentMachine one(first.machine);
            pc::CurrentMachine two(second.machine);
        },
        "a machine is already running");
}

// The host learns of the machine built on it, and of its end.
class RecordingHost : public QuietHost {
public:
    using QuietHost::QuietHost;
    void machine_built(pc::Machine* machine) override { seen.push_back(machine); }
    std::vector<pc::Machine*> seen;
};

TEST(MachineHost, IsToldOfTheMachineOnceItIsWholeAndWhenItGoes) {
    pc::SimClock clock{kDefaultStartNs};
    RecordingHost host(clock);
    pc::Machine* built = nullptr;
    {
        pc::Machine machine(clock, host, pc::DriveMap::standard());
        built = &machine;
        ASSERT_EQ(host.seen.size(), 1u);
        EXPECT_EQ(host.seen[0], built);
    }
    EXPECT_EQ(host.seen, (std::vector<pc::Machine*>{built, nullptr}));
}

// A program polling with nothing to do sleeps until the next moment it could
// see its clock change: the library clock counts seconds, the BIOS tick count
// and DOS's time of day move with every tick.
TEST(Pacing, AnIdleProgramSleepsUntilTheClockItWatchesNextChanges) {
    struct Case {
        const char* what;
        void (*poll)();
        bool ticks;  // wakes at the next tick, else at the next second
    };
    const Case cases[] = {
        {"the library clock", [] { crt::time(nullptr); }, false},
        {"a key check alone",
         [] {
             REGS regs{};
             regs.h.ah = 0x01;
             int86(0x16, &regs, &regs);
         },
         false},
        {"the BIOS tick count",
         [] {
             REGS regs{};
             int86(0x1A, &regs, &regs);
         },
         true},
        {"DOS's time of day",
         [] {
             REGS regs{};
             regs.h.ah = 0x2C;
             int86(0x21, &regs, &regs);
         },
         true},
    };
    constexpr int64_t kStartNs = kDefaultStartNs + 300'000'000;  // 0.3 s into a second
    constexpr int64_t kTickNs = 54'925'494;
    for (const Case& c : cases) {
        quillo_test::TestMachine tm(kStartNs);
        while (tm.clock.now_ns() == kStartNs) c.poll();
        const int64_t slept = tm.clock.now_ns() - kStartNs;
        if (c.ticks) {
            EXPECT_GT(slept, 0) << c.what;
            EXPECT_LE(slept, kTickNs) << c.what;
        } else {
            EXPECT_EQ(slept, 700'000'000) << c.what;
        }
    }
}

// The calls the program's own hook on the video interrupt takes from now on
// (it passes each to the video BIOS).
int hooked_calls;
InterruptHandler video_bios;
void hook_the_video_interrupt() {
    hooked_calls = 0;
    video_bios = getvect(0x10);
    setvect(0x10, [](REGS& regs) {
        ++hooked_calls;
        video_bios(regs);
    });
}

// The host's note for the local screen is written by the machine, through
// its console and so through the program's hook on the video interrupt,
// where the program next polls a service with nothing to do: posting it runs
// nothing of the program's inside the host.
TEST(MachineNotes, AHostsNoteIsWrittenWhereTheProgramNextPolls) {
    quillo_test::TestMachine tm;
    hook_the_video_interrupt();
    tm.machine.post_note("a note from the host");
    EXPECT_EQ(hooked_calls, 0) << "posting the note ran the program's hook";
    EXPECT_EQ(tm.machine.screen().row_bytes(0).find("a note"), std::string::npos);
    crt::time(nullptr);  // a poll of the clock
    EXPECT_GT(hooked_calls, 0) << "the note went through the console";
    EXPECT_EQ(tm.machine.screen().row_bytes(0).find("a note from the host"), 0u);
}

// A note still waiting when the program has ended (the host's last one,
// posted as the process ends) is written by the machine on the rows below
// everything the screen shows, what is there scrolling up, and never through
// the hook the program left on the video interrupt.
TEST(MachineNotes, ANoteLeftAtTheEndGoesBelowEverythingOnTheScreen) {
    struct Case {
        const char* name;
        int text_rows;  // "line N" on rows 0 to this less one
        bool bar;       // the status bar's two rows, black on grey
        std::string note;
        std::vector<std::pair<int, std::string>> rows;  // row and its text, trailing blanks cut
        int wrapped_row;                                // -1: none
    };
    const std::string long_note(100, 'n');
    const Case cases[] = {
        {"below the status bar",
         3,
         true,
         "\r\nthe note\r\n",
         {{0, "line 2"}, {21, "bar one"}, {22, "bar two"}, {23, "the note"}, {24, ""}},
         -1},
        {"below the last row that shows",
         4,
         false,
         "\r\nthe note\r\n",
         {{0, "line 0"}, {3, "line 3"}, {4, "the note"}, {5, ""}},
         -1},
        {"on an empty screen", 0, false, "the note", {{0, "the note"}, {1, ""}}, -1},
        {"a note longer than a row wraps",
         2,
         false,
         "\r\n" + long_note + "\r\n",
         {{2, long_note.substr(0, 80)}, {3, long_note.substr(80)}},
         2},
        {"no note", 2, true, "", {{1, "line 1"}, {2, ""}, {23, "bar one"}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quillo_test::TestMachine tm;
        pc::Screen& screen = tm.machine.screen();
        auto put = [&](int row, const std::string& text, uint8_t attr) {
            for (int column = 0; column < pc::Screen::kColumns; ++column)
                screen.at(row, column) = pc::Cell{
                    static_cast<uint8_t>(column < static_cast<int>(text.size()) ? text[column] : ' '), attr};
        };
        for (int row = 0; row < c.text_rows; ++row) put(row, "line " + std::to_string(row), 0x0E);
        if (c.bar) {
            put(23, "bar one", 0x70);
            put(24, "bar two", 0x70);
        }
        hook_the_video_interrupt();
        tm.machine.post_note(c.note);
        tm.machine.show_notes_at_end();
        EXPECT_EQ(hooked_calls, 0) << "the program's hook ran";
        for (const auto& [row, text] : c.rows) {
            std::string shown = screen.row_bytes(row);
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(shown, text) << "row " << row;
        }
        for (int row = 0; row < pc::Screen::kRows; ++row)
            EXPECT_EQ(screen.wrapped(row), row == c.wrapped_row) << "row " << row;
        crt::time(nullptr);  // a poll of the clock shows nothing more
        EXPECT_EQ(hooked_calls, 0) << "the note was written twice";
    }
}

}  // namespace

namespace {

// A device that answers with the port's low byte and keeps what was written.
class EchoDevice final : public pc::PortDevice {
public:
    uint8_t read_port(uint16_t port) override { return static_cast<uint8_t>(port); }
    void write_port(uint16_t port, uint8_t value) override { written.emplace_back(port, value); }
    std::vector<std::pair<uint16_t, uint8_t>> written;
};

TEST(IoBus, ClaimedPortsReachTheirDeviceAndAllOthersFloat) {
    struct Case {
        uint16_t port;
        bool claimed;
    };
    pc::IoBus bus;
    EchoDevice low, top;
    bus.attach(0x2F8, 8, &low);   // inside a page
    bus.attach(0xFFFC, 4, &top);  // the last ports of the space
    for (Case c :
         {Case{0x2F7, false}, Case{0x2F8, true}, Case{0x2FF, true}, Case{0x300, false}, Case{0x2FC, true},
          Case{0x12F8, false}, Case{0xFFFB, false}, Case{0xFFFF, true}, Case{0x0000, false}}) {
        EXPECT_EQ(bus.claimed(c.port), c.claimed) << std::hex << c.port;
        EXPECT_EQ(bus.read(c.port), c.claimed ? static_cast<uint8_t>(c.port) : 0xFF) << std::hex << c.port;
        bus.write(c.port, 0x5A);
    }
    EXPECT_EQ(low.written.size() + top.written.size(), 4u) << "writes to free ports go nowhere";
    bus.detach(0x2F8, 8);
    EXPECT_FALSE(bus.claimed(0x2F8));
    EXPECT_EQ(bus.read(0x2FA), 0xFF);
    EXPECT_EQ(bus.read(0xFFFE), 0xFE) << "the other page keeps its device";
}

}  // namespace
