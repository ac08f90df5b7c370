// quillo comments: the command line, the filters, and the two forms of
// output, text for the sysop's terminal and JSON lines for a script; a large
// file read in ranges by two threads, each range's output written in its turn.
#include "monitor/comments/comments_command.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "host/command_line.h"
#include "host/descriptors.h"
#include "monitor/comments/comment_blocks.h"
#include "monitor/comments/comment_text.h"

namespace monitor {

namespace comments {

namespace {

// Parses the command line, then streams the comment file to the output as text or JSON lines.
// read_comment_file hands pieces to a BlockParser, which calls the Printer for each block, line
// and finding; the Printer filters the blocks and gathers their text in an Output that writes in
// large pieces. Warnings flush that text first, so both streams keep the file's order. A failed
// write is remembered and stops the reading through the callback's answer. The exit code is
// settled last, from the read's outcome, the output's error and the count of warnings.
constexpr const char* kDefaultFile = "comment.txt";
constexpr const char* kUsage =
    "usage: quillo comments [--since DATE] [--caller NAME] [--json] [--charset CHARSET] [FILE]\n"
    "Shows the comments callers left in FILE (default comment.txt in the current\n"
    "directory; - reads standard input), block by block: date, time and caller,\n"
    "then the lines, in the terminal's character set. Nodes may go on appending.\n"
    "  --since DATE      only blocks dated DATE or later: YYYY-MM-DD, MM/DD/YY or\n"
    "                    MM/DD/YYYY\n"
    "  --caller NAME     only blocks whose caller's name holds NAME, A to Z in\n"
    "                    either case (as the door finds an earlier commenter)\n"
    "  --json            one JSON object per line and block, in UTF-8:\n"
    "                    {\"date\":\"YYYY-MM-DD\",\"time\":\"HH:MM:SS\",\"caller\":\"...\",\"lines\":[...]}\n"
    "  --charset CHARSET auto (the locale's: UTF-8, or its own character set with\n"
    "                    ASCII stand-ins), utf8, cp437 (the bytes as written) or ascii\n"
    "Text that is not a comment block is told on standard error with its line\n"
    "numbers, and the reading goes on.\n"
    "Exit codes: 0 read; 1 read, with warnings on standard error; 2 a bad command\n"
    "line; 3 no FILE; 4 FILE cannot be read, or the output not written.\n";

// Compared by year, then month, then day; equal dates satisfy <=, so --since includes the day it
// names.
struct Date {
    int year = 0, month = 0, day = 0;
    bool operator<=(const Date& other) const {
        if (year != other.year) return year < other.year;
        if (month != other.month) return month < other.month;
        return day <= other.day;
    }
};

// 2000 is a leap year, 1900 is not.
bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Digits only, exactly `count` of them.
bool number_of(std::string_view text, size_t count, int* value) {
    // The fixed length also bounds the value: parse_date asks for at most four digits, so the sum
    // cannot overflow.
    if (text.size() != count) return false;
    *value = 0;
    for (char c : text) {
        // Signs and spaces are refused as well. *value may then hold the digits before them, so it
        // counts only when the answer is true.
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + (c - '0');
    }
    return true;
}

// YYYY-MM-DD, MM/DD/YY (as the log writes it; 80 to 99 are 19xx) or MM/DD/YYYY.
std::optional<Date> parse_date(std::string_view text) {
    Date date;
    // The size is tested first, which keeps the looks at fixed positions inside the text.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        if (!number_of(text.substr(0, 4), 4, &date.year) || !number_of(text.substr(5, 2), 2, &date.month) ||
            !number_of(text.substr(8, 2), 2, &date.day))
            return std::nullopt;
    } else if ((text.size() == 8 || text.size() == 10) && text[2] == '/' && text[5] == '/') {
        // The year is whatever follows the second slash, two digits or four by the text's length.
        if (!number_of(text.substr(0, 2), 2, &date.month) || !number_of(text.substr(3, 2), 2, &date.day) ||
            !number_of(text.substr(6), text.size() - 6, &date.year))
            return std::nullopt;
        // 80 becomes 1980 and 79 becomes 2079, the same split as the block headers use, so the two
        // compare correctly.
        if (text.size() == 8) date.year += date.year >= 80 ? 1900 : 2000;
    } else {
        return std::nullopt;
    }
    // February has 29 here and the leap year test below takes it back where needed: 02/29/00 is
    // good, as 2000, and 02/29/01 is not. The month's range is tested before it is used as an
    // index.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > kDays[date.month - 1] ||
        (date.month == 2 && date.day == 29 && !leap(date.year)))
        return std::nullopt;
    return date;
}

// A to Z as a to z, every other byte as it is: the case rule of the door's
// earlier-commenter search.
void fold_case(std::string_view text, std::string* folded) {
    folded->assign(text);
    for (char& c : *folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

std::string fold_case(std::string_view text) {
    std::string folded;
    fold_case(text, &folded);
    return folded;
}

// Buffered writes to a descriptor; the first failure stops them. Text is put
// straight into the buffer, which keeps room for a slice of text however it
// is translated.
class Output {
public:
    // The most one call of room() may ask for.
    static constexpr size_t kRoomMost = size_t{32} * 1024;

    // Small enough that the buffer stays in the processor's cache between writes.
    static constexpr size_t kFlushBytes = size_t{64} * 1024;

    explicit Output(int fd, size_t flush_bytes = kFlushBytes)
        : m_fd(fd),
          m_flush_bytes(flush_bytes),
          m_buffer(new char[flush_bytes + kRoomMost]),
          m_put(m_buffer.get()),
          m_end(m_buffer.get() + flush_bytes + kRoomMost) {}
    // Called once before the next write, which waits for it; when it answers
    // false nothing more is written (and error() is ECANCELED).
    void before_write(std::function<bool()> wait) { m_before_write = std::move(wait); }
    bool ready() {
        if (m_before_write) {
            std::function<bool()> wait = std::move(m_before_write);
            m_before_write = nullptr;
            if (!wait() && m_error == 0) m_error = ECANCELED;
        }
        return m_error == 0;
    }
    size_t offset_of(const char* at) const { return static_cast<size_t>(at - m_buffer.get()); }
    // The byte held at `offset` taken out.
    void erase(size_t offset) {
        std::memmove(m_buffer.get() + offset, m_buffer.get() + offset + 1, held() - offset - 1);
        --m_put;
    }
    // Where `bytes` (at most kRoomMost) may be written, after what is held;
    // wrote_to() then says where they end.
    char* room(size_t bytes) {
        if (static_cast<size_t>(m_end - m_put) < bytes) flush();
        return m_put;
    }
    // Where the next bytes go, and the end of the room there is, without a write.
    char* put_at() const { return m_put; }
    const char* end() const { return m_end; }
    void wrote_to(char* end) { m_put = end; }
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        m_put += text.size();
    }
    void flush_when_full(size_t keep) {
        if (held() >= m_flush_bytes) flush(keep);
    }
    // Writes what is held but the last `keep` bytes, which stay.
    bool flush(size_t keep = 0) {
        ready();
        size_t done = 0;
        size_t count = held() - keep;
        while (m_error == 0 && done < count) {
            ssize_t put = ::write(m_fd, m_buffer.get() + done, count - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0)
                m_error = put < 0 ? errno : EIO;
            else
                done += static_cast<size_t>(put);
        }
        std::memmove(m_buffer.get(), m_buffer.get() + count, keep);
        m_put = m_buffer.get() + keep;
        return m_error == 0;
    }
    int error() const { return m_error; }

private:
    size_t held() const { return static_cast<size_t>(m_put - m_buffer.get()); }

    int m_fd;
    size_t m_flush_bytes;
    std::unique_ptr<char[]> m_buffer;
    char* m_put;
    char* m_end;
    int m_error = 0;
    std::function<bool()> m_before_write;
};

// Whose turn it is to write, when two threads read ranges of the file: the
// ranges' output goes in the file's order, each range's after the one before
// has ended, with what the ranges before it leave for the next.
class Turns {
public:
    struct Before {
        long lines = 0;     // the lines of the ranges written
        long shown = 0;     // the blocks they showed
        int64_t start = 0;  // where the range whose turn it is starts
    };
    // Waits for the turn of `range`; false when the reading has ended first.
    bool wait(size_t range, Before* before) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped || m_turn == range; });
        if (m_stopped) return false;
        *before = m_before;
        return true;
    }
    // The range whose turn it is has ended where the next starts.
    void pass(long lines, long shown, int64_t next_start) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_before.lines += lines;
            m_before.shown += shown;
            m_before.start = next_start;
            ++m_turn;
        }
        m_changed.notify_all();
    }
    // No range after the one whose turn it is will write.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_stopped_seen.store(true, std::memory_order_relaxed);
        m_changed.notify_all();
    }
    bool stopped() const { return m_stopped_seen.load(std::memory_order_relaxed); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_turn = 0;
    bool m_stopped = false;
    std::atomic<bool> m_stopped_seen{false};
    Before m_before;
};

// An unset filter lets every block through; those that are set must all hold.
struct Filters {
    std::optional<Date> since;
    std::optional<std::string> caller;  // folded, code page 437
    bool json = false;
};

// The blocks that pass the filters, written as they stream by; what is not a
// block told on standard error, after what came before it.
class Printer : public BlockSink {
public:
    Printer(const Filters& filters, const TextTranslator& text, const std::string& file, int out_fd,
            int err_fd, size_t flush_bytes = Output::kFlushBytes)
        : m_filters(filters),
          m_glyphs(filters.json ? json_glyphs() : text.glyphs()),
          // Each comment line's end, with what starts the next line in the
          // same form (taken back after a block's last line).
          m_lines(with_lines(m_glyphs, filters.json ? "\",\"" : "\n  ")),
          m_file(file),
          m_out(out_fd, flush_bytes),
          m_err_fd(err_fd) {}

    void begin_block(const BlockHeader& header) override {
        m_showing = passes(header);
        if (!m_showing) return;
        if (m_filters.json) {
            constexpr std::string_view kStart =
                "{\"date\":\"YYYY-MM-DD\",\"time\":\"HH:MM:SS\",\"caller\":\"";
            char* out = m_out.room(kStart.size());
            std::memcpy(out, kStart.data(), kStart.size());
            put_digits(header.year, 4, out + 9);
            put_digits(header.month, 2, out + 14);
            put_digits(header.day, 2, out + 17);
            std::memcpy(out + 29, header.time.data(), 8);
            m_out.wrote_to(out + kStart.size());
            put_text(m_glyphs, header.caller);
            m_out.put("\",\"lines\":[\"");
            m_next_start = 1;
        } else {
            // "MM/DD/YY HH:MM:SS  " as the door wrote them, after a blank
            // line between blocks, then the caller's name.
            char* out = m_out.room(20);
            if (m_shown_before || m_blocks_shown > 0) {
                // Taken out again, should no block before this range show.
                if (m_blocks_shown == 0 && m_awaiting_turn) m_separator_at = m_out.offset_of(out);
                *out++ = '\n';
            }
            std::memcpy(out, header.date.data(), 8);
            out[8] = ' ';
            std::memcpy(out + 9, header.time.data(), 8);
            out[17] = ' ';
            out[18] = ' ';
            m_out.wrote_to(out + 19);
            // The name with its line end where it lies (the padding may
            // follow it instead) goes as a comment line does: with the start
            // of the next line.
            std::string_view caller = header.caller;
            const char* after = caller.data() + caller.size();
            size_t line_end = after[0] == '\n' ? 1 : after[0] == '\r' && after[1] == '\n' ? 2 : 0;
            if (line_end > 0) {
                put_text(m_lines, std::string_view(caller.data(), caller.size() + line_end));
            } else {
                put_text(m_glyphs, caller);
                m_out.put("\n  ");
            }
            m_next_start = 2;
        }
    }
    void block_lines(std::string_view lines, size_t /*count*/) override {
        if (!m_showing) return;
        put_text(m_lines, lines);
        m_next_start = kNextLine;
        m_out.flush_when_full(kNextLine);
    }
    void end_block() override {
        if (!m_showing) return;
        // The start of a next line that is not there taken back.
        m_out.wrote_to(m_out.put_at() - kNextLine);
        if (m_filters.json) m_out.put("]}\n");
        ++m_blocks_shown;
        m_showing = false;
        m_next_start = 0;
        m_out.flush_when_full(0);
    }
    void finding(const Finding& finding) override {
        if (!m_out.ready()) return;  // its line numbers wait for the ranges before
        std::string where = std::to_string(finding.first_line + m_line_offset);
        if (finding.last_line != finding.first_line) {
            where += '-';
            where += std::to_string(finding.last_line + m_line_offset);
        }
        warn(where + ": " + describe(finding.kind));
    }

    // A warning after what is written so far, so the two read in order on
    // one terminal.
    void warn(const std::string& text) {
        if (!m_out.flush(m_next_start)) return;  // no reader is left for what it is about
        host::write_all(m_err_fd, "quillo comments: " + m_file + ":" + text + "\n");
        ++m_warnings;
    }
    bool finish() { return m_out.flush(); }
    int output_error() const { return m_out.error(); }
    int warnings() const { return m_warnings; }

    // A range of the file begins, whose output waits for its turn. Before
    // it, whether blocks show is not known: a blank line is put before its
    // first block, to be taken out when none did.
    void start_range(Turns* turns, size_t range) {
        m_blocks_shown = 0;
        m_shown_before = range > 0;
        m_awaiting_turn = true;
        m_separator_at = kNoSeparator;
        m_out.before_write([this, turns, range] {
            Turns::Before before;
            if (!turns->wait(range, &before)) return false;
            m_line_offset = before.lines;
            if (before.shown == 0 && m_separator_at != kNoSeparator) m_out.erase(m_separator_at);
            m_shown_before = before.shown > 0;
            m_awaiting_turn = false;
            m_range_start = before.start;
            return true;
        });
    }
    // Waits for the turn of the range begun (false when there is none).
    bool take_turn() { return m_out.ready(); }
    bool awaiting_turn() const { return m_awaiting_turn; }
    long blocks_shown() const { return m_blocks_shown; }
    int64_t range_start() const { return m_range_start; }

private:
    static constexpr size_t kNoSeparator = SIZE_MAX;
    // Bytes of text translated at a time: the most they become fits the
    // output's room.
    static constexpr size_t kSlice = 4096;
    static_assert(room_for(kSlice) <= Output::kRoomMost);
    // A comment line's end is written with the start of the next line of its
    // block: so many bytes, held until the block ends or a line follows.
    static constexpr size_t kNextLine = 2;

    bool passes(const BlockHeader& header) {
        if (m_filters.since && !(*m_filters.since <= Date{header.year, header.month, header.day}))
            return false;
        if (m_filters.caller) {
            fold_case(header.caller, &m_folded);
            if (m_folded.find(*m_filters.caller) == std::string::npos) return false;
        }
        return true;
    }

    // Code page 437 text (with its padding) translated, a slice at a time;
    // a slice never ends between a CR and its LF, which go as one line end.
    void put_text(const Glyphs& glyphs, std::string_view cp437) {
        while (!cp437.empty()) {
            size_t size = std::min(cp437.size(), kSlice);
            if (size < cp437.size() && cp437[size - 1] == '\r') --size;
            char* out = m_out.room(room_for(size));
            m_out.wrote_to(m_put(glyphs, cp437.substr(0, size), out));
            cp437.remove_prefix(size);
        }
    }

    // A number as `digits` digits, with leading zeros.
    static void put_digits(int value, int digits, char* out) {
        for (int at = digits - 1; at >= 0; --at, value /= 10) out[at] = static_cast<char>('0' + value % 10);
    }

    const Filters& m_filters;
    const Glyphs& m_glyphs;
    PaddedPut m_put = padded_put();
    Glyphs m_lines;  // for a block's lines
    std::string m_file;
    Output m_out;
    int m_err_fd;
    bool m_showing = false;
    // The bytes written last that start the next line of a shown block,
    // held back by a flush before a warning (which tells of the line before).
    size_t m_next_start = 0;
    long m_blocks_shown = 0;      // in the range begun, or in the file
    bool m_shown_before = false;  // by the ranges before
    bool m_awaiting_turn = false;
    size_t m_separator_at = kNoSeparator;  // in the output held, before the range's first block
    long m_line_offset = 0;                // the lines of the ranges before
    int64_t m_range_start = 0;
    int m_warnings = 0;
    std::string m_folded;  // the caller's name being filtered, folded
};

// Where a range may start: a line start where a door's block header begins,
// with the blank line before its asterisks.
constexpr std::string_view kSplit = "\n\r\n*******************************\r\n";

// The first such start at or after `from` and before from + most (and the
// end); -1 when there is none.
int64_t find_split(int fd, int64_t from, int64_t most, int64_t end) {
    char window[8192];
    int64_t limit = std::min(from + most, end);
    for (int64_t at = from - 1; at + 1 < limit;) {
        auto want = static_cast<size_t>(std::min<int64_t>(sizeof window, end - at));
        ssize_t got = ::pread(fd, window, want, at);
        if (got < static_cast<ssize_t>(kSplit.size())) return -1;
        size_t found = std::string_view(window, static_cast<size_t>(got)).find(kSplit);
        if (found != std::string_view::npos) {
            int64_t start = at + static_cast<int64_t>(found) + 1;
            return start < limit ? start : -1;
        }
        at += got - static_cast<ssize_t>(kSplit.size() - 1);
    }
    return -1;
}

// How a reading in ranges ended.
struct SplitEnd {
    int read_error = 0;  // what stopped it, or 0
    int64_t bytes = 0;   // read up to there
    int output_error = 0;
};

// One of the two threads reading a file in ranges: ranges `first`, first + 2
// ... each read, parsed and translated by this thread alone, into its own
// output, written in its turn. A range ends where the next starts when the
// parser is there between blocks with nothing held; otherwise (or when a
// read fails or the output cannot be written) the thread whose turn it is
// reads the rest of the file in order, and the other stops.
class RangeWorker {
public:
    RangeWorker(Printer& printer, Turns& turns, const OpenedFile& file, const ReadOptions& options,
                const std::string& lock_note, SplitEnd* end)
        : m_printer(printer),
          m_turns(turns),
          m_fd(file.fd),
          m_end(file.end),
          m_range_bytes(static_cast<int64_t>(options.range_bytes)),
          m_piece_bytes(std::max(options.piece_bytes, size_t{1})),
          m_lock_note(lock_note),
          m_result(end),
          m_piece(new char[m_piece_bytes + kPadding]()) {}

    void run(size_t first) {
        for (size_t range = first;; range += 2) {
            int64_t boundary = static_cast<int64_t>(range) * m_range_bytes;
            if (boundary >= m_end || m_turns.stopped()) return;
            int64_t start = range == 0 ? 0 : find_split(m_fd, boundary, m_range_bytes, m_end);
            int64_t next = boundary + m_range_bytes >= m_end
                               ? m_end
                               : find_split(m_fd, boundary + m_range_bytes, m_range_bytes, m_end);
            BlockParser parser(m_printer);
            m_printer.start_range(&m_turns, range);
            if (start < 0) {
                // No range starts here: the one before, should it end here
                // after all, leaves the rest to this one.
                if (!m_printer.take_turn()) return;
                start = m_printer.range_start();
                next = m_end;
            }
            int64_t reached = start;
            int error = 0;
            bool whole = feed(parser, start, next < 0 ? m_end : next, &reached, &error);
            if (m_printer.output_error() == ECANCELED) return;
            if (whole && next >= 0 && next < m_end && parser.at_split()) {
                parser.finish();
                if (m_printer.finish()) {
                    m_turns.pass(parser.lines(), m_printer.blocks_shown(), next);
                    continue;
                }
                whole = false;
            }
            // The rest of the file read in order, in this range's turn.
            if (!m_printer.take_turn()) return;
            m_turns.stop();
            if (whole && reached < m_end) feed(parser, reached, m_end, &reached, &error);
            bool nothing_read = error != 0 && reached == 0;
            if (m_printer.output_error() == 0 && !nothing_read) {
                parser.finish();
                if (!m_lock_note.empty() && m_printer.output_error() == 0)
                    m_printer.warn(" read without the door's lock (" + m_lock_note +
                                   "), up to its last whole line");
            }
            m_printer.finish();
            *m_result = {error, reached, m_printer.output_error()};
            return;
        }
    }

private:
    // The bytes from `from` to `to` a piece at a time, until a read fails or
    // finds the file shorter (false) or the output fails; *reached is where
    // the reading got.
    bool feed(BlockParser& parser, int64_t from, int64_t to, int64_t* reached, int* error) {
        for (int64_t at = from; at < to;) {
            if (m_printer.awaiting_turn() && m_turns.stopped()) return false;  // for nothing
            auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(m_piece_bytes), to - at));
            ssize_t got;
            do {
                got = ::pread(m_fd, m_piece.get(), want, at);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                if (got < 0) *error = errno;
                *reached = at;
                return false;
            }
            parser.feed_padded(std::string_view(m_piece.get(), static_cast<size_t>(got)));
            at += got;
            *reached = at;
            if (m_printer.output_error() != 0) return false;
        }
        return true;
    }

    Printer& m_printer;
    Turns& m_turns;
    int m_fd;
    int64_t m_end;
    int64_t m_range_bytes;
    size_t m_piece_bytes;
    const std::string& m_lock_note;
    SplitEnd* m_result;
    std::unique_ptr<char[]> m_piece;
};

// Whether the file is read in ranges by two threads.
bool read_in_ranges(const OpenedFile& file, const ReadOptions& options) {
    if (!file.regular || options.split_from <= 0 || file.end < options.split_from ||
        options.range_bytes == 0 || options.after_piece)
        return false;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
}

// Returns the exit code, so that a caller can report and leave in one statement.
int usage_error(int err_fd, const std::string& text) {
    host::write_all(err_fd, "quillo comments: " + text + "\n" + kUsage);
    return kExitUsage;
}

// What the command line asks for.
struct Request {
    Filters filters;
    OutputCharset charset = OutputCharset::kAuto;
    std::optional<std::string> file;
    std::optional<std::string> caller_typed;
    bool help = false;
};

enum : size_t { kSince, kCaller, kJson, kCharset, kHelp };  // as in kOptions
constexpr host::CommandOption kOptions[] = {{"since", 0, "a date"},
                                            {"caller", 0, "a name"},
                                            {"json", 0, nullptr},
                                            {"charset", 0, "a character set"},
                                            {"help", 'h', nullptr}};

bool take_option(size_t option, const std::string& value, Request* request, std::string* error) {
    switch (option) {
        case kSince:
            request->filters.since = parse_date(value);
            if (!request->filters.since) {
                *error = "--since '" + value + "' is not a date (YYYY-MM-DD, MM/DD/YY or MM/DD/YYYY)";
                return false;
            }
            break;
        case kCaller: request->caller_typed = value; break;
        case kJson: request->filters.json = true; break;
        case kCharset: {
            std::optional<OutputCharset> named = parse_output_charset(value);
            if (!named) {
                *error = "--charset '" + value + "' is not one of auto, utf8, cp437, ascii";
                return false;
            }
            request->charset = *named;
            break;
        }
        case kHelp: request->help = true; break;
        default: break;
    }
    return true;
}

// The command line, "comments" first; false with *error set when it is bad.
bool read_request(const std::vector<std::string>& args, Request* request, std::string* error) {
    std::vector<std::string> words{"comments"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return host::read_command_line(
        static_cast<int>(words.size()), argv.data(), {kOptions},
        [request](size_t option, const std::string& value, std::string* refusal) {
            return take_option(option, value, request, refusal);
        },
        [request](char* operand, std::string* refusal) {
            if (request->file) {
                *refusal =
                    "one file at a time (got '" + std::string(operand) + "' after '" + *request->file + "')";
                return false;
            }
            request->file = operand;
            return true;
        },
        error);
}

}  // namespace

int run_command(const std::vector<std::string>& args, const CommandSetting& setting) {
    Request request;
    std::string error;
    if (!read_request(args, &request, &error)) return usage_error(setting.err_fd, error);
    if (request.help) {
        host::write_all(setting.out_fd, kUsage);
        return kExitRead;
    }
    Filters& filters = request.filters;

    TextTranslator text(request.charset, setting.codeset.empty() ? locale_codeset() : setting.codeset);
    if (request.caller_typed) {
        std::optional<std::string> name = text.to_cp437(*request.caller_typed);
        if (!name)
            return usage_error(setting.err_fd, "--caller '" + *request.caller_typed +
                                                   "' holds a character code page 437 has not, so no "
                                                   "caller's name can hold it");
        filters.caller = fold_case(*name);
    }

    std::string path = request.file.value_or(kDefaultFile);
    std::string shown = path == "-" ? "standard input" : path;
    ReadResult read;
    OpenedFile opened;
    bool open = open_comment_file(path, setting.read, &opened, &read);
    // Each range's output is held until its turn.
    size_t held = setting.read.range_bytes + setting.read.range_bytes / 4;
    Turns turns;
    SplitEnd ended[2];
    int warnings[2] = {0, 0};
    auto work = [&](size_t first) {
        Printer printer(filters, text, shown, setting.out_fd, setting.err_fd, held);
        RangeWorker(printer, turns, opened, setting.read, read.lock_note, &ended[first]).run(first);
        warnings[first] = printer.warnings();
    };
    std::thread second;
    if (open && path != "-" && read_in_ranges(opened, setting.read)) {
        try {
            second = std::thread(work, 1);
        } catch (const std::system_error&) {
            // No thread to be had: the file is read in order.
        }
    }
    if (second.joinable()) {
        work(0);
        second.join();
        SplitEnd end = ended[0].read_error != 0 || ended[0].output_error != 0 ? ended[0] : ended[1];
        if (end.read_error != 0) {
            host::write_all(
                setting.err_fd,
                "quillo comments: " + shown +
                    (end.bytes == 0 ? ": cannot be read: "
                                    : ": reading stopped after " + std::to_string(end.bytes) + " bytes: ") +
                    host::error_text(end.read_error) + "\n");
            return kExitUnreadable;
        }
        if (end.output_error != 0) {
            if (end.output_error != EPIPE)
                host::write_all(setting.err_fd, "quillo comments: cannot write the output: " +
                                                    host::error_text(end.output_error) + "\n");
            return kExitUnreadable;
        }
        return warnings[0] + warnings[1] > 0 ? kExitWarnings : kExitRead;
    }
    Printer printer(filters, text, shown, setting.out_fd, setting.err_fd);
    BlockParser parser(printer);
    // Output that cannot be written (a pager quit, a full disk) ends the reading.
    if (open)
        read_opened_file(
            opened,
            [&](std::string_view piece) {
                parser.feed_padded(piece);
                return printer.output_error() == 0;
            },
            setting.read, &read);
    if (read.outcome == ReadResult::Outcome::kMissing) {
        host::write_all(setting.err_fd, "quillo comments: " + shown +
                                            ": no such file (no caller has commented here yet, or this is "
                                            "not the door's directory)\n");
        return kExitMissing;
    }
    if (read.outcome == ReadResult::Outcome::kUnreadable && read.bytes == 0) {
        host::write_all(setting.err_fd,
                        "quillo comments: " + shown + ": cannot be read: " + read.error + "\n");
        return kExitUnreadable;
    }
    if (printer.output_error() == 0) parser.finish();
    if (!read.lock_note.empty() && printer.output_error() == 0)
        printer.warn(" read without the door's lock (" + read.lock_note + "), up to its last whole line");
    bool written = printer.finish();
    if (read.outcome == ReadResult::Outcome::kUnreadable) {
        host::write_all(setting.err_fd, "quillo comments: " + shown + ": reading stopped after " +
                                            std::to_string(read.bytes) + " bytes: " + read.error + "\n");
        return kExitUnreadable;
    }
    if (!written) {
        if (printer.output_error() != EPIPE)
            host::write_all(setting.err_fd, "quillo comments: cannot write the output: " +
                                                host::error_text(printer.output_error()) + "\n");
        return kExitUnreadable;
    }
    return printer.warnings() > 0 ? kExitWarnings : kExitRead;
}

}  // namespace comments

int run_comments(int argc, char* argv[]) {
    // argv[0] is left out, so argc must be at least 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    return comments::run_command(args, {});
}

}  // namespace monitor
