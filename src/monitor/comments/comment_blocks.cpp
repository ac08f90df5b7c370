// The parser of comment.txt's blocks: a door's block whole from the marks,
// other text a line at a time, with the few lines of a block's start held
// until they prove to be one.
#include "monitor/comments/comment_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "monitor/comments/byte_marks.h"
#include "monitor/comments/byte_vectors.h"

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

// The 31 asterisks, with blanks at most after them; compared eight bytes at a
// time.
bool is_stars(std::string_view line) {
    constexpr uint64_t kEightStars = 0x2A2A2A2A2A2A2A2AULL;
    if (line.size() < kStarCount) return false;
    uint64_t words[4];
    for (size_t word = 0; word < 3; ++word) std::memcpy(&words[word], line.data() + word * 8, 8);
    std::memcpy(&words[3], line.data() + kStarCount - 8, 8);
    return ((words[0] ^ kEightStars) | (words[1] ^ kEightStars) | (words[2] ^ kEightStars) |
            (words[3] ^ kEightStars)) == 0 &&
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

constexpr size_t kHeaderDate = 35;  // where the date line starts in a header

#if defined(__x86_64__)
// The 57 bytes of a header against its layout, 16 at a time: each byte the
// layout's, or a digit where the layout has a 0.
bool in_layout_sse2(const char* bytes, const char* layout) {
    constexpr size_t kAt[] = {0, 16, 32, 41};
    __m128i odd = _mm_setzero_si128();
    for (size_t at : kAt) {
        __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i wanted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layout + at));
        __m128i digit_place = _mm_cmpeq_epi8(wanted, _mm_set1_epi8('0'));
        __m128i value = _mm_sub_epi8(text, _mm_set1_epi8('0'));
        __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
        __m128i same = _mm_cmpeq_epi8(text, wanted);
        odd = _mm_or_si128(
            odd, _mm_andnot_si128(_mm_or_si128(same, _mm_and_si128(digit_place, digit)), _mm_set1_epi8(-1)));
    }
    return _mm_movemask_epi8(odd) == 0;
}
#else
// The words a header in the door's layout is compared in, and the places of
// its digits in each (a byte of FFh each): the date line's bytes but its
// blanks and separators.
constexpr size_t kWords[] = {0, 8, 16, 24, 32, 40, 48, 49};  // every byte of 57, the last two overlapping
constexpr uint64_t digits_in_word(size_t word) {
    uint64_t digits = 0;
    for (size_t place = 0; place < 8; ++place) {
        size_t offset = word + place - kHeaderDate;  // wraps below the date line
        bool digit = offset < 20 && offset != 0 && offset != 3 && offset != 6 && offset != 9 &&
                     offset != 10 && offset != 13 && offset != 16 && offset != 19;
        if (digit) digits |= uint64_t{0xFF} << (place * 8);
    }
    return digits;
}
constexpr uint64_t kHeaderDigits[] = {digits_in_word(0),  digits_in_word(8),  digits_in_word(16),
                                      digits_in_word(24), digits_in_word(32), digits_in_word(40),
                                      digits_in_word(48), digits_in_word(49)};
static_assert(std::size(kWords) == std::size(kHeaderDigits));
#endif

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

void KeptText::append(std::string_view text) {
    // Even empty (a caller who left no name), the text has its padding to be
    // read past its end.
    if (text.empty() && !m_bytes.empty()) return;
    m_bytes.resize(m_size + text.size() + kPadding);
    if (!text.empty()) std::memcpy(m_bytes.data() + m_size, text.data(), text.size());
    m_size += text.size();
}

BlockParser::BlockParser(BlockSink& sink) : m_sink(sink), m_marks(new ByteMarks[kSliceChunks + 1]) {}

void BlockParser::feed(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += kSliceBytes) {
        m_copy.assign(bytes.substr(at, kSliceBytes));
        feed_slice(m_copy.view());
    }
}

void BlockParser::feed_padded(std::string_view bytes) {
    // Each slice is followed by the next, or by the padding.
    for (size_t at = 0; at < bytes.size(); at += kSliceBytes) feed_slice(bytes.substr(at, kSliceBytes));
}

void BlockParser::feed_slice(std::string_view bytes) {
    size_t start = take_partial(bytes);
    if (start > bytes.size()) return;
    start = take_slice(bytes, start);
    // What outlives the slice is kept: a header whose block begins in the
    // next one, and what follows the last line end.
    if (m_state == State::kFirstLine && m_header.caller.data() != m_caller.view().data()) {
        m_caller.assign(m_header.caller);
        m_header.caller = m_caller.view();
    }
    std::string_view rest = bytes.substr(start);
    m_partial_cut = rest.size() > kLongestLine;
    m_partial.assign(rest.substr(0, kLongestLine));
}

// The line kept from the last piece goes on up to its end: where the next
// line starts, or past the bytes when they hold no line end.
size_t BlockParser::take_partial(std::string_view bytes) {
    if (m_partial.size() == 0 && !m_partial_cut) return 0;
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    size_t length =
        found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
    size_t room = kLongestLine - m_partial.size();
    if (length > room) m_partial_cut = true;
    m_partial.append(bytes.substr(0, std::min(length, room)));
    if (!found) return bytes.size() + 1;
    take_line(m_partial.view(), m_partial_cut, true);
    m_partial.assign({});
    m_partial_cut = false;
    return length + 1;
}

// The lines of a slice from `start` on, up to its last line end; returns
// where the text after them starts. In a block, its lines up to the one that
// ends it are handed on at once; at its end, or between blocks, a header in
// the door's layout is taken at once; anything else goes a line at a time.
size_t BlockParser::take_slice(std::string_view bytes, size_t start) {
    const char* text = bytes.data();
    mark_lines(text, bytes.size(), m_marks.get());
    m_chunks = (bytes.size() + kMarkedChunk - 1) / kMarkedChunk;
    const ByteMarks& last = m_marks[m_chunks - 1];
    m_marks[m_chunks] = {0, 0,
                         last.ends_before + static_cast<uint32_t>(vectors::Words::count(last.line_ends))};
    m_lines_end = 0;
    for (size_t chunk = m_chunks; chunk > 0 && m_lines_end == 0; --chunk)
        if (uint64_t ends = m_marks[chunk - 1].line_ends)
            m_lines_end = (chunk - 1) * kMarkedChunk + 64 - static_cast<size_t>(__builtin_clzll(ends));
    while (start < m_lines_end) {
        if (m_state == State::kFirstLine || m_state == State::kInBlock) {
            if (size_t end = run_end(text, start); end > start) {
                if (m_state == State::kFirstLine) begin_block();
                auto count = static_cast<size_t>(lines_before(end) - lines_before(start));
                m_line += static_cast<long>(count);
                m_last_unended = false;
                m_sink.block_lines(bytes.substr(start, end - start), count);
                start = end;
                if (start == m_lines_end) break;
            }
        }
        if ((m_state == State::kInBlock || m_state == State::kBetween) && take_door_header(bytes, &start))
            continue;
        size_t end = next_end(start);
        take_line(bytes.substr(start, end - start), false, true);
        start = end + 1;
    }
    return start;
}

// From a line's start, where the lines that are not blank end: at the first
// line that may be blank and is, or at the end of the slice's whole lines.
size_t BlockParser::run_end(const char* text, size_t start) const {
    uint64_t from = ~uint64_t{0} << (start % kMarkedChunk);
    for (size_t chunk = start / kMarkedChunk; chunk < m_chunks; ++chunk, from = ~uint64_t{0}) {
        for (uint64_t maybe = m_marks[chunk].maybe_blank & from; maybe != 0; maybe &= maybe - 1) {
            size_t at = chunk * kMarkedChunk + static_cast<size_t>(__builtin_ctzll(maybe));
            if (at >= m_lines_end) return m_lines_end;
            const char* byte = text + at;
            while (is_blank_byte(*byte)) ++byte;  // up to its line end at the latest
            if (*byte == '\n') return at;
        }
    }
    return m_lines_end;
}

// The first line end from `from` on, which there is.
size_t BlockParser::next_end(size_t from) const {
    size_t chunk = from / kMarkedChunk;
    uint64_t ends = m_marks[chunk].line_ends & (~uint64_t{0} << (from % kMarkedChunk));
    while (ends == 0) ends = m_marks[++chunk].line_ends;
    return chunk * kMarkedChunk + static_cast<size_t>(__builtin_ctzll(ends));
}

// The line ends of the slice before `at`.
size_t BlockParser::lines_before(size_t at) const {
    const ByteMarks& marks = m_marks[at / kMarkedChunk];
    uint64_t below = (uint64_t{1} << (at % kMarkedChunk)) - 1;
    return marks.ends_before + vectors::Words::count(marks.line_ends & below);
}

// A block's start as the door writes it, from a line's start: the blank line,
// the asterisks and the date and time, each ended by CR LF, then the caller's
// name up to its line end; all but the name compared 16 bytes at a time (eight
// where the processor has no SSE2).
bool BlockParser::take_door_header(std::string_view text, size_t* start) {
    // The header as the door writes it, with a 0 where each digit stands;
    // each word of the text against it differs at the digits alone, by 0
    // to 9.
    constexpr std::string_view kLayout = "\r\n*******************************\r\n 00/00/00  00:00:00 \r\n";
    constexpr size_t kName = kLayout.size();  // where the name starts
    constexpr size_t kDate = kHeaderDate;
    static_assert(kName == 57);
    size_t at = *start;
    if (at + kName >= m_lines_end) return false;
    const char* bytes = text.data() + at;
#if defined(__x86_64__)
    bool odd = !in_layout_sse2(bytes, kLayout.data());
#else
    constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
    uint64_t odd = 0;
    for (size_t word = 0; word < std::size(kWords); ++word) {
        uint64_t digits = kHeaderDigits[word];
        uint64_t differ =
            vectors::Words::load(bytes + kWords[word]) ^ vectors::Words::load(kLayout.data() + kWords[word]);
        // Anything but a digit's place that differs, or a digit's place past 9.
        odd |= (differ & ~digits) |
               ((((differ & kLows) + 0x7676767676767676ULL) | differ) & digits & 0x8080808080808080ULL);
    }
#endif
    if (odd != 0) return false;
    auto number = [bytes](size_t offset) {
        return static_cast<unsigned>(bytes[kDate + offset] - '0') * 10 +
               static_cast<unsigned>(bytes[kDate + offset + 1] - '0');
    };
    unsigned month = number(1), day = number(4), year = number(7);
    if (month - 1 > 11 || day - 1 > 30 || number(11) > 23 || number(14) > 59 || number(17) > 59) return false;
    set_eight(&m_header.date, std::string_view(bytes + kDate + 1, 8));
    set_eight(&m_header.time, std::string_view(bytes + kDate + 11, 8));
    m_header.year = static_cast<int>(year >= 80 ? 1900 + year : 2000 + year);
    m_header.month = static_cast<int>(month);
    m_header.day = static_cast<int>(day);
    size_t name_end = next_end(at + kName);
    if (m_state == State::kInBlock) {
        ++m_line;
        end_block();
    } else {
        ++m_line;
        report_stray();  // what came before is told before the block
    }
    m_header.line = m_line + 1;
    m_line += 3;
    std::string_view name = text.substr(at + kName, name_end - at - kName);
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    m_header.caller = name;
    m_name_cut = false;
    m_last_unended = false;
    m_state = State::kFirstLine;
    *start = name_end + 1;
    return true;
}

void BlockParser::begin_block() {
    m_sink.begin_block(m_header);
    if (m_name_cut) m_sink.finding({Finding::Kind::kLongLine, m_header.line + 2, m_header.line + 2});
    m_state = State::kInBlock;
}

void BlockParser::end_block() {
    m_sink.end_block();
    m_state = State::kBetween;
}

void BlockParser::finish() {
    if (m_partial.size() > 0 || m_partial_cut) take_line(m_partial.view(), m_partial_cut, false);
    m_partial.assign({});
    m_partial_cut = false;
    switch (m_state) {
        case State::kBetween: break;
        case State::kStars: stray(m_header.line); break;
        case State::kHeader: m_sink.finding({Finding::Kind::kCutShort, m_header.line, m_line}); break;
        case State::kFirstLine:
            m_sink.finding({m_last_unended ? Finding::Kind::kCutShort : Finding::Kind::kNoLines,
                            m_header.line, m_header.line + 2});
            break;
        case State::kInBlock: end_block(); break;
    }
    m_state = State::kBetween;
    report_stray();
}

void BlockParser::take_line(std::string_view line, bool cut, bool ended) {
    if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!ended && is_blank(line)) return;  // a Ctrl-Z or blanks at the very end
    ++m_line;
    m_last_unended = !ended;
    switch (m_state) {
        case State::kBetween: take_between(line); return;
        case State::kStars:
            if (parse_door_date(line, &m_header) || parse_date_line(line, &m_header)) {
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
            m_caller.assign(line);
            m_header.caller = m_caller.view();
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
                end_block();
                return;
            }
            break;
    }
    // Alone, with a line end of its own (its CR is gone already, any other
    // stays text).
    m_line_copy.assign(line);
    m_line_copy.append("\r\n");
    m_sink.block_lines(m_line_copy.view(), 1);
    if (cut) m_sink.finding({Finding::Kind::kLongLine, m_line, m_line});
    if (!ended) m_sink.finding({Finding::Kind::kNoLineEnd, m_line, m_line});
}

void BlockParser::take_between(std::string_view line) {
    if (is_blank(line)) return;
    if (is_stars(line)) {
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
