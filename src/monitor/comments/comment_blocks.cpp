// The parser of comment.txt's blocks: a line at a time, with the few lines of
// a block's start held until they prove to be one.
#include "monitor/comments/comment_blocks.h"

#include <algorithm>
#include <cstdint>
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

// The 31 asterisks and nothing else, eight bytes at a time.
bool is_stars_alone(std::string_view line) {
    constexpr uint64_t kEightStars = 0x2A2A2A2A2A2A2A2AULL;
    if (line.size() != kStarCount) return false;
    uint64_t words[4];
    for (size_t word = 0; word < 3; ++word) std::memcpy(&words[word], line.data() + word * 8, 8);
    std::memcpy(&words[3], line.data() + kStarCount - 8, 8);
    return ((words[0] ^ kEightStars) | (words[1] ^ kEightStars) | (words[2] ^ kEightStars) |
            (words[3] ^ kEightStars)) == 0;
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

// Eight bytes into a string that holds eight already, as a header's date and
// time do from the first block on.
void set_eight(std::string* text, std::string_view eight) {
    if (text->size() == 8)
        std::memcpy(text->data(), eight.data(), 8);
    else
        text->assign(eight);
}

// The date "MM/DD/YY" and the time "HH:MM:SS" of a header, with blanks
// between them, into the header; false when they are not.
bool parse_date_and_time(std::string_view date, std::string_view gap, std::string_view time,
                         BlockHeader* header) {
    int month = two_digits(date, 0), day = two_digits(date, 3), year = two_digits(date, 6);
    if (!in_range(month, 1, 12) || date[2] != '/' || !in_range(day, 1, 31) || date[5] != '/' || year < 0 ||
        gap.find_first_not_of(' ') != std::string_view::npos || !in_range(two_digits(time, 0), 0, 23) ||
        time[2] != ':' || !in_range(two_digits(time, 3), 0, 59) || time[5] != ':' ||
        !in_range(two_digits(time, 6), 0, 59))
        return false;
    set_eight(&header->date, date);
    set_eight(&header->time, time);
    header->year = year >= 80 ? 1900 + year : 2000 + year;
    header->month = month;
    header->day = day;
    return true;
}

// "MM/DD/YY" or "HH:MM:SS" as a word: its three numbers, or false when its
// digits or its separators are not there.
bool three_numbers(const char* eight, char separator, unsigned* first, unsigned* second, unsigned* third) {
    constexpr uint64_t kZeros = 0x3030303030303030ULL;
    constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
    constexpr uint64_t kDigits = 0x8080008080008080ULL;  // the high bits of the digits' places
    uint64_t word;
    std::memcpy(&word, eight, sizeof word);
    uint64_t values = word ^ kZeros;  // a digit's place holds 0 to 9
    uint64_t separators = (uint64_t{static_cast<unsigned char>(separator)} << 16) |
                          (uint64_t{static_cast<unsigned char>(separator)} << 40);
    if ((((values & kLows) + 0x7676767676767676ULL) | values) & kDigits) return false;
    if ((word & 0x0000FF0000FF0000ULL) != separators) return false;
    auto digit = [values](unsigned place) { return static_cast<unsigned>((values >> (place * 8)) & 0xFF); };
    *first = digit(0) * 10 + digit(1);
    *second = digit(3) * 10 + digit(4);
    *third = digit(6) * 10 + digit(7);
    return true;
}

// " MM/DD/YY  HH:MM:SS " as the door writes it, a word at a time.
bool parse_door_date(std::string_view line, BlockHeader* header) {
    const char* at = line.data();
    unsigned month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (line.size() != 20 || at[0] != ' ' || at[9] != ' ' || at[10] != ' ' || at[19] != ' ' ||
        !three_numbers(at + 1, '/', &month, &day, &year) ||
        !three_numbers(at + 11, ':', &hour, &minute, &second) || month - 1 > 11 || day - 1 > 30 ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    set_eight(&header->date, line.substr(1, 8));
    set_eight(&header->time, line.substr(11, 8));
    header->year = static_cast<int>(year >= 80 ? 1900 + year : 2000 + year);
    header->month = static_cast<int>(month);
    header->day = static_cast<int>(day);
    return true;
}

// The door's, or the blanks around and between the two otherwise (an editor
// that trims line ends).
bool parse_date_line(std::string_view line, BlockHeader* header) {
    line = trim_right(line);
    size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos || line.size() - at < 17) return false;
    return parse_date_and_time(line.substr(at, 8), line.substr(at + 8, line.size() - at - 16),
                               line.substr(line.size() - 8), header);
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
    feed(MarkedText{bytes});
}

void BlockParser::feed(const MarkedText& text) {
    // A gibibyte at a time, so that a place in it fits a line end's 32 bits.
    constexpr size_t kMost = size_t{1} << 30;
    if (text.ends == nullptr && text.bytes.size() > kMost) {
        for (size_t at = 0; at < text.bytes.size(); at += kMost) feed(text.bytes.substr(at, kMost));
        return;
    }
    std::string_view bytes = text.bytes;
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
    if (text.ends != nullptr || text.marks != nullptr) {
        take_lines(text, start);
        return;
    }
    // Marked here: what follows the last whole chunk, with zeros after it.
    size_t whole = bytes.size() / kMarkedChunk;
    size_t chunks = (bytes.size() + kMarkedChunk - 1) / kMarkedChunk;
    if (m_marks.size() < chunks) m_marks.resize(chunks);
    mark_chunks(bytes.data(), whole, m_marks.data());
    if (whole < chunks) {
        char last[kMarkedChunk] = {};
        std::memcpy(last, bytes.data() + whole * kMarkedChunk, bytes.size() - whole * kMarkedChunk);
        mark_chunks(last, 1, &m_marks[whole]);
    }
    take_lines(MarkedText{bytes, m_marks.data()}, start);
}

void BlockParser::take_lines(const MarkedText& text, size_t start) {
    if (text.ends != nullptr) {
        // Found already: those from the start on.
        size_t skip = 0;
        while (skip < text.end_count && text.ends[skip].at < start) ++skip;
        start = take_ends(text.bytes, text.ends + skip, text.end_count - skip, start);
    } else {
        constexpr size_t kBatch = 256;
        LineEnd ends[kBatch];
        LineEnds finder(text.bytes.size(), text.marks, start);
        while (size_t count = finder.next(ends, kBatch)) start = take_ends(text.bytes, ends, count, start);
    }
    std::string_view rest = text.bytes.substr(start);
    // What follows the last line end is kept for the next piece.
    m_partial_cut = rest.size() > kLongestLine;
    m_partial.assign(rest.substr(0, kLongestLine));
}

size_t BlockParser::take_ends(std::string_view text, const LineEnd* ends, size_t count, size_t start) {
    // Each line up to one of these ends, `start` the first one's start;
    // returns where the line after the last starts.
    constexpr size_t kRun = 256;
    CommentLine lines[kRun];
    size_t at = 0;
    while (at < count) {
        if (m_state == State::kBetween) {
            // A block's header as the door writes it, taken at once.
            if (size_t header = take_door_header(text, ends + at, count - at, start)) {
                at += header;
                start = ends[at - 1].at + 1;
                continue;
            }
        } else if (m_state == State::kInBlock) {
            // The lines of a block up to the one that ends it, handed on
            // together: a plain one is not blank, since it starts with a
            // printable byte but a blank.
            size_t run = 0;
            for (; at < count && run < kRun; ++at) {
                size_t length = ends[at].at - start;
                if (length > kLongestLine) break;
                std::string_view shown(text.data() + start,
                                       length - (length > 0 && text[start + length - 1] == '\r'));
                bool plain = ends[at].plain;
                if (!(plain && !shown.empty() && shown[0] != ' ') && is_blank(shown)) break;
                lines[run++] = {shown, plain};
                start = ends[at].at + 1;
            }
            if (run > 0) {
                m_line += static_cast<long>(run);
                m_last_unended = false;
                m_sink.block_lines(lines, run);
                continue;
            }
            if (size_t length = ends[at].at - start; length == 0 || (length == 1 && text[start] == '\r')) {
                // The empty line that ends the block.
                ++m_line;
                m_last_unended = false;
                m_sink.end_block();
                m_state = State::kBetween;
                start = ends[at++].at + 1;
                continue;
            }
        }
        const char* line = text.data() + start;
        size_t length = ends[at].at - start;
        start = ends[at++].at + 1;
        bool cut = length > kLongestLine;
        take_line(std::string_view(line, cut ? kLongestLine : length), cut, true, ends[at - 1].plain);
    }
    return start;
}
size_t BlockParser::take_door_header(std::string_view text, const LineEnd* ends, size_t count, size_t start) {
    // The asterisks, the date and time in the door's own layout and the
    // caller's name, then a comment line that is not blank: what take_line
    // would make of them, line by line. Anything else is left to it.
    if (count < 4) return 0;
    const char* bytes = text.data();
    size_t from[4] = {start, ends[0].at + 1, ends[1].at + 1, ends[2].at + 1};
    auto shown = [&](size_t line) {  // without its CR
        size_t length = ends[line].at - from[line];
        return std::string_view(bytes + from[line],
                                length - (length > 0 && bytes[ends[line].at - 1] == '\r'));
    };
    std::string_view first = shown(3);
    if (!is_stars_alone(shown(0)) || !parse_door_date(shown(1), &m_header) ||
        ends[2].at - from[2] > kLongestLine || ends[3].at - from[3] > kLongestLine ||
        (!(ends[3].plain && !first.empty() && first[0] != ' ') && is_blank(first)))
        return 0;
    report_stray();  // what came before is told before the block
    m_header.line = m_line + 1;
    m_header.caller.assign(shown(2));
    m_header.caller_plain = ends[2].plain;
    m_name_cut = false;
    m_line += 3;
    m_last_unended = false;
    begin_block();
    return 3;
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
