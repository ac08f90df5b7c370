// Helpers for tests of the text screen: a machine whose host counts bells,
// int 10h calls through the vector table, and a screen filled with a pattern
// that shows where every row went.
#pragma once

#include <string>

#include "pc/machine.h"
#include "support/test_host.h"

namespace quillo_test {

class BellCountingHost : public QuietHost {
public:
    using QuietHost::QuietHost;
    void bell() override { ++bells; }
    int bells = 0;
};

struct ScreenMachine {
    ScreenMachine()
        : clock(kDefaultStartNs),
          host(clock),
          machine(clock, host, pc::DriveMap::standard()),
          current(machine) {}
    pc::Screen& screen() { return machine.screen(); }
    pc::SimClock clock;
    BellCountingHost host;
    pc::Machine machine;
    pc::CurrentMachine current;
};

// An int 10h call through the vector table; returns the registers after it.
inline REGS video(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    REGS regs{};
    regs.h.ah = ah;
    regs.h.al = al;
    regs.x.bx = bx;
    regs.x.cx = cx;
    regs.x.dx = dx;
    pc::machine().software_interrupt(0x10, regs);
    return regs;
}

inline uint16_t row_column(int row, int column) {
    return static_cast<uint16_t>(row << 8 | column);
}

// Row r holds the letter 'A' + r in every column, in attribute 0x10 + r.
inline void fill_with_row_letters(pc::Screen& screen) {
    for (int row = 0; row < pc::Screen::kRows; ++row)
        for (int column = 0; column < pc::Screen::kColumns; ++column)
            screen.at(row, column) =
                pc::Cell{static_cast<uint8_t>('A' + row), static_cast<uint8_t>(0x10 + row)};
}

// A row's text with trailing blanks removed.
inline std::string trimmed_row(const pc::Screen& screen, int row) {
    std::string text = screen.row_bytes(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace quillo_test
