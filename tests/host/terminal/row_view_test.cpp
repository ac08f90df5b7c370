// A 24-row terminal's view of the 25-row screen: which row is left out as
// the cursor moves, and where the others land.
#include "host/terminal/row_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::RowView;

TEST(RowViewTest, TallTerminalsShowEveryRowWhereItIs) {
    for (int rows : {25, 40}) {
        RowView view;
        view.set_terminal_rows(rows);
        EXPECT_FALSE(view.follow(22));
        EXPECT_FALSE(view.shortened());
        for (int row : {0, 11, 22, 23, 24}) EXPECT_EQ(view.terminal_row(row), row);
    }
}

TEST(RowViewTest, TheRowLeftOutFollowsTheCursorAcrossTheWorkArea) {
    struct Step {
        int cursor_row;
        bool changed;
        int hidden;
    };
    // A door that starts at the top, writes down to the bottom of the work
    // area, clears it and starts again.
    const std::vector<Step> steps = {
        {0, true, 22},  {5, false, 22}, {21, false, 22}, {22, true, 0},
        {12, false, 0}, {1, false, 0},  {0, true, 22},   {23, false, 22},
    };
    RowView view;
    view.set_terminal_rows(24);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "cursor on row " << step.cursor_row);
        EXPECT_EQ(view.follow(step.cursor_row), step.changed);
        EXPECT_EQ(view.hidden_row(), step.hidden);
        EXPECT_NE(view.terminal_row(step.cursor_row), -1);
    }
}

TEST(RowViewTest, AFirstLookFromLowDownLeavesOutTheTop) {
    RowView view;
    view.set_terminal_rows(24);
    EXPECT_TRUE(view.follow(15));
    EXPECT_EQ(view.hidden_row(), 0);
}

TEST(RowViewTest, RowsBelowTheOneLeftOutMoveUpAndTheBarIsAlwaysShown) {
    struct Case {
        int cursor_row;
        std::vector<int> terminal_rows;  // for screen rows 0, 1, 21, 22, 23, 24
    };
    const Case cases[] = {
        {0, {0, 1, 21, -1, 22, 23}},
        {22, {-1, 0, 20, 21, 22, 23}},
    };
    for (const Case& c : cases) {
        RowView view;
        view.set_terminal_rows(24);
        view.follow(c.cursor_row);
        std::vector<int> got;
        for (int row : {0, 1, 21, 22, 23, 24}) got.push_back(view.terminal_row(row));
        EXPECT_EQ(got, c.terminal_rows) << "cursor on row " << c.cursor_row;
    }
}

TEST(RowViewTest, GrowingShowsEverythingAgain) {
    RowView view;
    view.set_terminal_rows(24);
    view.follow(0);
    view.set_terminal_rows(25);
    EXPECT_FALSE(view.shortened());
    EXPECT_EQ(view.terminal_row(22), 22);
    EXPECT_EQ(view.terminal_row(24), 24);
}

}  // namespace
