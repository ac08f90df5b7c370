// The parser of comment.txt's blocks: a line at a time, with the few lines of
// a block's start held until they prove to be one.
#include "monitor/comments/comment_blocks.h"

#include <algorithm>
#include <cstring>

#include "monitor/comments/byte_marks.h"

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

bool is_stars(std::string_view line) {
    static constexpr char kStars[] = "*******************************";
    static_assert(sizeof kStars == kStarCount + 1);
    return line.size() >= kStarCount && std::memcmp(line.data(), kStars, kStarCount) == 0 &&
           is_blank(line.substr(kStarCount));
}

// The two digits at text[at] as a number, or -1.
int two_digits(std::string_view text, size_t at) {
    auto high = static_cast<unsigned>(text[at] - '0');
    auto low = static_cast<unsigned>(text[at + 1] - '0');
    return high <= 9 && low <= 9 ? static_cast<int>(high * 10 + low) : -1;
}

bool in_range(int value, int least, int most) {
    return value >= least && value <= most;
}

// " MM/DD/YY  HH:MM:SS " as the door writes it; the blanks around and
// between the two may differ (an editor that trims line ends).
bool parse_date_line(std::string_view line, BlockHeader* header) {
    line = trim_right(line);
    size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos || line.size() - at < 17) return false;
    std::string_view date = line.substr(at, 8);
    std::string_view gap = line.substr(at + 8, line.size() - at - 16);
    std::string_view time = line.substr(line.size() - 8);
    int month = two_digits(date, 0), day = two_digits(date, 3), year = two_digits(date, 6);
    if (!in_range(month, 1, 12) || date[2] != '/' || !in_range(day, 1, 31) || date[5] != '/' || year < 0 ||
        gap.find_first_not_of(' ') != std::string_view::npos || !in_range(two_digits(time, 0), 0, 23) ||
        time[2] != ':' || !in_range(two_digits(time, 3), 0, 59) || time[5] != ':' ||
        !in_range(two_digits(time, 6), 0, 59))
        return false;
    header->date.assign(date);
    header->time.assign(time);
    header->year = year >= 80 ? 1900 + year : 2000 + year;
    header->month = month;
    header->day = day;
    return true;
}

// A line that ends a block or stands between two: nothing, or its CR alone.
bool is_empty(const char* line, size_t length) {
    return length == 0 || (length == 1 && line[0] == '\r');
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

void BlockParser::feed(std::string_view bytes) {
    size_t whole = bytes.size() / kMarkedChunk;
    size_t chunks = (bytes.size() + kMarkedChunk - 1) / kMarkedChunk;
    if (m_marks.size() < chunks) m_marks.resize(chunks);
    mark_chunks(bytes.data(), whole, m_marks.data());
    if (whole < chunks) {
        char last[kMarkedChunk] = {};
        std::memcpy(last, bytes.data() + whole * kMarkedChunk, bytes.size() - whole * kMarkedChunk);
        mark_chunks(last, 1, &m_marks[whole]);
    }
    feed(bytes, m_marks.data());
}

void BlockParser::feed(std::string_view bytes, const ByteMarks* marks) {
    size_t start = 0;
    if (!m_partial.empty() || m_partial_cut) {
        // The line kept from the last piece goes on up to its end.
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        size_t length =
            found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
        size_t room = kLongestLine - m_partial.size();
        if (length > room) m_partial_cut = true;
        m_partial.append(bytes.data(), length < room ? length : room);
        if (!found) return;
        take_line(m_partial, m_partial_cut, true, false);
        m_partial.clear();
        m_partial_cut = false;
        start = length + 1;
    }
    take_lines(bytes, marks, start);
}

void BlockParser::take_lines(std::string_view text, const ByteMarks* marks, size_t start) {
    // Line by line from the marks: a line with no special byte in it (its
    // CR LF aside) is plain. `start` is where the line being found starts.
    size_t chunks = (text.size() + kMarkedChunk - 1) / kMarkedChunk;
    bool seen_special = false;  // in the line's chunks before this one
    for (size_t chunk = start / kMarkedChunk; chunk < chunks; ++chunk) {
        size_t chunk_start = chunk * kMarkedChunk;
        uint64_t ends = marks[chunk].line_ends;
        // Only the special bytes from the start of the line being found.
        uint64_t special = marks[chunk].special;
        if (size_t past = text.size() - chunk_start; past < kMarkedChunk)
            ends &= (uint64_t{1} << past) - 1;  // the marks of what follows the text say nothing
        if (start > chunk_start) {
            uint64_t from_start = ~uint64_t{0} << (start - chunk_start);
            ends &= from_start;
            special &= from_start;
        }
        while (ends != 0) {
            auto bit = static_cast<unsigned>(__builtin_ctzll(ends));
            ends &= ends - 1;
            bool plain = !seen_special && (special & ((uint64_t{1} << bit) - 1)) == 0;
            special &= ~uint64_t{1} << bit;
            seen_special = false;
            const char* line = text.data() + start;
            size_t length = chunk_start + bit - start;
            start += length + 1;
            if (!take_common_line(line, length, plain)) {
                bool cut = length > kLongestLine;
                take_line(std::string_view(line, cut ? kLongestLine : length), cut, true, plain);
            }
        }
        seen_special = seen_special || special != 0;
    }
    // What follows the last line end is kept for the next piece.
    size_t rest = text.size() - start;
    m_partial_cut = rest > kLongestLine;
    m_partial.assign(text.data() + start, m_partial_cut ? kLongestLine : rest);
}

bool BlockParser::take_common_line(const char* line, size_t length, bool plain) {
    // What take_line would do with the two commonest lines, done at once: a
    // plain one in a block (not blank, since it starts with a printable byte
    // other than a blank), and an empty one.
    if (m_state == State::kInBlock || m_state == State::kFirstLine) {
        if (plain && length > 1 && length <= kLongestLine && line[0] != ' ') {
            ++m_line;
            m_last_unended = false;
            if (m_state == State::kFirstLine) begin_block();
            m_sink.block_line(std::string_view(line, length - (line[length - 1] == '\r')), true);
            return true;
        }
        if (m_state == State::kInBlock && is_empty(line, length)) {
            ++m_line;
            m_last_unended = false;
            m_sink.end_block();
            m_state = State::kBetween;
            return true;
        }
    } else if (m_state == State::kBetween && is_empty(line, length)) {
        ++m_line;
        m_last_unended = false;
        return true;
    }
    return false;
}

void BlockParser::begin_block() {
    m_sink.begin_block(m_header);
    if (m_name_cut) m_sink.finding({Finding::Kind::kLongLine, m_header.line + 2, m_header.line + 2});
    m_state = State::kInBlock;
}

void BlockParser::finish() {
    if (!m_partial.empty() || m_partial_cut) take_line(m_partial, m_partial_cut, false, false);
    m_partial.clear();
    m_partial_cut = false;
    switch (m_state) {
        case State::kBetween: break;
        case State::kStars: stray(m_header.line); break;
        case State::kHeader: m_sink.finding({Finding::Kind::kCutShort, m_header.line, m_line}); break;
        case State::kFirstLine:
            m_sink.finding({m_last_unended ? Finding::Kind::kCutShort : Finding::Kind::kNoLines,
                            m_header.line, m_header.line + 2});
            break;
        case State::kInBlock: m_sink.end_block(); break;
    }
    m_state = State::kBetween;
    report_stray();
}

void BlockParser::take_line(std::string_view line, bool cut, bool ended, bool plain) {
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
            m_header.caller_plain = plain;
            m_name_cut = cut;
            m_state = State::kFirstLine;
            return;
        case State::kFirstLine:
            if (is_blank(line)) {
                m_sink.finding({Finding::Kind::kNoLines, m_header.line, m_line - 1});
                m_state = State::kBetween;
                return;
            }
            begin_block();
            break;
        case State::kInBlock:
            if (is_blank(line)) {
                m_sink.end_block();
                m_state = State::kBetween;
                return;
            }
            break;
    }
    m_sink.block_line(line, plain);
    if (cut) m_sink.finding({Finding::Kind::kLongLine, m_line, m_line});
    if (!ended) m_sink.finding({Finding::Kind::kNoLineEnd, m_line, m_line});
}

void BlockParser::take_between(std::string_view line) {
    if (is_blank(line)) return;
    if (is_stars(line)) {
        // The header's strings keep their room from block to block.
        m_header.caller.clear();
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
