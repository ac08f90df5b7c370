/*
 * Picks the one row a short terminal leaves out and maps the rows below it one line up;
 * set_terminal_rows() must come before follow(), which otherwise hides nothing.
 */
#include "host/terminal/row_view.h"

#include "pc/bios/screen.h"

namespace host {

void RowView::set_terminal_rows(int rows) {
    m_short = rows < pc::Screen::kRows;
    if (!m_short) m_hidden = -1;
}

bool RowView::follow(int cursor_row) {
    if (!m_short) return false;
    int wanted = m_hidden;
    if (wanted < 0) {
        // The middle is row 11: a cursor on row 12 hides row 0, one on row 11 hides row 22.
        wanted = cursor_row > (kFirstWorkRow + kLastWorkRow) / 2 ? kFirstWorkRow : kLastWorkRow;
    } else if (cursor_row == m_hidden) {
        wanted = m_hidden == kFirstWorkRow ? kLastWorkRow : kFirstWorkRow;
    }
    const bool changed = wanted != m_hidden;
    m_hidden = wanted;
    return changed;
}

int RowView::terminal_row(int screen_row) const {
    if (m_hidden < 0 || screen_row < m_hidden) return screen_row;
    if (screen_row == m_hidden) return -1;
    return screen_row - 1;
}

}  // namespace host
