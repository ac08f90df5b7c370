// The parser of comment.txt's blocks: a line at a time, with the few lines of
// a block's start held until they prove to be one.
#include "monitor/comments/comment_blocks.h"

#include <cstring>

namespace monitor::comments {

namespace {

constexpr size_t kStarCount = 31;
constexpr char kCtrlZ = 26;  // a DOS editor's end of text

bool is_blank_byte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == kCtrlZ;
}

// Empty, or only blanks and Ctrl-Z: the door never logs such a line.
bool is_blank(std::string_view line) {
    for (char c : line)
        if (!is_blank_byte(c)) return false;
    return true;
}

std::string_view trim_right(std::string_view line) {
    while (!line.empty() && is_blank_byte(line.back())) line.remove_suffix(1);
    return line;
}

// Only the right end is trimmed, so a row of 31 stars with a blank before it is not taken as a
// block's start, nor is a row of 30 or 32.
bool is_stars(std::string_view line) {
    line = trim_right(line);
    return line.size() == kStarCount && line.find_first_not_of('*') == std::string_view::npos;
}

// Two digits at text[at], within [least, most].
bool two_digits(std::string_view text, size_t at, int least, int most, int* value) {
    if (at + 2 > text.size()) return false;
    char high = text[at];
    char low = text[at + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return false;
    *value = (high - '0') * 10 + (low - '0');
    return *value >= least && *value <= most;
}

// " MM/DD/YY  HH:MM:SS " as the door writes it; the blanks around and
// between the two may differ (an editor that trims line ends).
bool parse_date_line(std::string_view line, BlockHeader* header) {
    line = trim_right(line);
    size_t at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The order matters: the length test must pass before the slashes are read by index.
    if (!two_digits(line, at, 1, 12, &month) || line.size() < at + 8 || line[at + 2] != '/' ||
        !two_digits(line, at + 3, 1, 31, &day) || line[at + 5] != '/' ||
        !two_digits(line, at + 6, 0, 99, &year))
        return false;
    std::string_view date = line.substr(at, 8);
    at += 8;
    size_t blanks = at;
    while (at < line.size() && line[at] == ' ') ++at;
    // At least one space must part date and time, and nothing may follow the seconds, trailing
    // blanks being trimmed already.
    if (at == blanks || line.size() != at + 8 || !two_digits(line, at, 0, 23, &hour) || line[at + 2] != ':' ||
        !two_digits(line, at + 3, 0, 59, &minute) || line[at + 5] != ':' ||
        !two_digits(line, at + 6, 0, 59, &second))
        return false;
    header->date = date;
    header->time = line.substr(at, 8);
    // Two-digit years turn over at 80: "80" to "99" give 1980 to 1999, "00" to "79" give 2000 to
    // 2079.
    header->year = year >= 80 ? 1900 + year : 2000 + year;
    header->month = month;
    header->day = day;
    return true;
}

}  // namespace

const char* describe(Finding::Kind kind) {
    switch (kind) {
        case Finding::Kind::kNotABlock: return "text that is not a comment block";
        case Finding::Kind::kNoLines: return "a block header with no comment lines";
        case Finding::Kind::kCutShort: return "a block cut short: the file ends inside its header";
        case Finding::Kind::kNoLineEnd:
            return "the last line has no line end: the file may have been cut short";
        case Finding::Kind::kLongLine: return "a line longer than 65536 bytes, shown cut";
    }
    return "";
}

// Pieces may break anywhere, even inside a line. Only a line that spans pieces is copied, into
// m_partial; the newline is never part of what take_line() gets.
void BlockParser::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        size_t length =
            found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
        std::string_view piece = bytes.substr(0, length);
        if (!found || !m_partial.empty() || m_partial_cut) {
            // Kept for the next piece, or the end of a kept line.
            size_t room = kLongestLine - m_partial.size();
            // The excess is dropped but the flag stays, so an overlong line still runs to its own
            // newline and counts as one line. What is held never exceeds kLongestLine, which keeps
            // the subtraction above from wrapping.
            if (piece.size() > room) m_partial_cut = true;
            m_partial.append(piece.data(), piece.size() < room ? piece.size() : room);
            if (!found) return;
            take_line(m_partial, m_partial_cut, true);
            m_partial.clear();
            m_partial_cut = false;
        } else {
            // A whole line in this piece: taken where it lies.
            bool cut = piece.size() > kLongestLine;
            take_line(cut ? piece.substr(0, kLongestLine) : piece, cut, true);
        }
        bytes.remove_prefix(length + 1);
    }
}

// Must follow the last feed(): it takes a last line without a newline, then settles whatever state
// the parser is left in, closing an open block.
void BlockParser::finish() {
    if (!m_partial.empty() || m_partial_cut) take_line(m_partial, m_partial_cut, false);
    m_partial.clear();
    m_partial_cut = false;
    switch (m_state) {
        case State::kBetween: break;
        case State::kStars: stray(m_header.line); break;
        case State::kHeader: m_sink.finding({Finding::Kind::kCutShort, m_header.line, m_line}); break;
        case State::kFirstLine:
            // The name was the last line counted. Without a line end it may itself be incomplete,
            // so the block is called cut short; with one, it merely has no text.
            m_sink.finding({m_last_unended ? Finding::Kind::kCutShort : Finding::Kind::kNoLines,
                            m_header.line, m_header.line + 2});
            break;
        case State::kInBlock: m_sink.end_block(); break;
    }
    m_state = State::kBetween;
    // Comes after the switch, which may just have added a lone star row to the run.
    report_stray();
}

// Steps through stars, date, name and text. The sink hears of a block only at its first text line,
// so begin_block() is always followed by at least one block_line(). Inside a block only a blank
// line ends it; another star row is text.
void BlockParser::take_line(std::string_view line, bool cut, bool ended) {
    // On a cut line the last byte kept comes from the middle, so a carriage return there is
    // content.
    if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!ended && is_blank(line)) return;  // a Ctrl-Z or blanks at the very end
    ++m_line;
    m_last_unended = !ended;
    switch (m_state) {
        case State::kBetween: take_between(line); return;
        case State::kStars:
            if (parse_date_line(line, &m_header)) {
                report_stray();  // what came before is told before the block
                m_state = State::kHeader;
            } else {
                stray(m_header.line);
                m_state = State::kBetween;
                take_between(line);
            }
            return;
        case State::kHeader:
            // The caller's name, whatever it holds (a caller without one leaves it empty).
            m_header.caller = line;
            m_name_cut = cut;
            m_state = State::kFirstLine;
            return;
        case State::kFirstLine:
            if (is_blank(line)) {
                m_sink.finding({Finding::Kind::kNoLines, m_header.line, m_line - 1});
                m_state = State::kBetween;
                return;
            }
            m_sink.begin_block(m_header);
            if (m_name_cut) m_sink.finding({Finding::Kind::kLongLine, m_header.line + 2, m_header.line + 2});
            m_state = State::kInBlock;
            break;
        case State::kInBlock:
            if (is_blank(line)) {
                m_sink.end_block();
                m_state = State::kBetween;
                return;
            }
            break;
    }
    m_sink.block_line(line);
    if (cut) m_sink.finding({Finding::Kind::kLongLine, m_line, m_line});
    if (!ended) m_sink.finding({Finding::Kind::kNoLineEnd, m_line, m_line});
}

void BlockParser::take_between(std::string_view line) {
    if (is_blank(line)) return;
    if (is_stars(line)) {
        m_header = BlockHeader{};
        m_header.line = m_line;
        m_state = State::kStars;
        return;
    }
    stray(m_line);
}

void BlockParser::stray(long line) {
    if (m_stray_first == 0) m_stray_first = line;
    m_stray_last = line;
}

void BlockParser::report_stray() {
    if (m_stray_first == 0) return;
    m_sink.finding({Finding::Kind::kNotABlock, m_stray_first, m_stray_last});
    m_stray_first = m_stray_last = 0;
}

}  // namespace monitor::comments
