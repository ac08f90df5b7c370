// Golden screens: the local screen a test expects, written out as its rows
// (and, where colours matter, a row of attribute letters under a legend), so
// that a reader checks the screen at a glance and a failure shows both.
//
//     EXPECT_EQ(screen_rows(result), golden(R"(
//         |Greetings John,
//         |
//         | 1: This door is fine.
//     )"));
//
// Each row stands after a '|' (what is before it on the line is indentation)
// as UTF-8 text without trailing blanks; lines without a '|' are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pc/bios/screen.h"
#include "support/door_run.h"

namespace quillo_test {

// The expected rows, written as above, in the form screen_rows gives.
std::string golden(std::string_view text);

// Rows first to last of a screen: "|" and the row's text, one per line.
std::string screen_rows(const DoorResult& result, int first = 0, int last = pc::Screen::kRows - 1);
std::string screen_rows(const pc::Screen& screen, int first = 0, int last = pc::Screen::kRows - 1);
// The same of a snapshot (DoorResult::snapshots).
std::string snapshot_rows(std::string_view snapshot, int first = 0, int last = pc::Screen::kRows - 1);

// The attributes of rows first to last, one letter per cell (all 80 of a
// row), each attribute shown as its letter in the legend and '?' when the
// legend lacks it.
struct AttributeLetter {
    char letter;
    uint8_t attribute;
};
using AttributeLegend = std::initializer_list<AttributeLetter>;
std::string attribute_rows(const DoorResult& result, AttributeLegend legend, int first = 0,
                           int last = pc::Screen::kRows - 1);
std::string attribute_rows(const pc::Screen& screen, AttributeLegend legend, int first = 0,
                           int last = pc::Screen::kRows - 1);

}  // namespace quillo_test
