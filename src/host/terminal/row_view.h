// Which rows of the 25-row screen a terminal of 24 rows shows: the status bar and the cursor's row always.
//
// The row left out is one at an edge of the work area (rows 0 to 22), the
// one away from the cursor; it changes only when the cursor reaches it, so
// the picture does not jump while the door writes in the middle.
#pragma once

namespace host {

class RowView {
public:
    static constexpr int kFirstWorkRow = 0;
    static constexpr int kLastWorkRow = 22;  // rows 23 and 24 are the status bar

    // A terminal of 25 rows or more shows every row.
    void set_terminal_rows(int rows);
    // Keeps the cursor's row in view; true when the row left out changed.
    bool follow(int cursor_row);
    bool shortened() const { return m_hidden >= 0; }
    int hidden_row() const { return m_hidden; }
    // Where a screen row is shown on the terminal; -1 when it is not.
    int terminal_row(int screen_row) const;

private:
    bool m_short = false;
    int m_hidden = -1;
};

}  // namespace host
