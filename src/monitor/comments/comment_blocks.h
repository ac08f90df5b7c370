// The blocks of comment.txt as the door appends them, told apart from any other text in the file: a blank
// line, 31 asterisks, " MM/DD/YY  HH:MM:SS ", the caller's name, then the comment lines (never blank).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/comments/byte_marks.h"

namespace monitor::comments {

struct BlockHeader {
    std::string date;           // as written, MM/DD/YY
    std::string time;           // HH:MM:SS
    int year = 0;               // in full: a DOS date is 1980 or later, so 80 to 99 are 19xx, 00 to 79 20xx
    int month = 0;              // 1 to 12
    int day = 0;                // 1 to 31
    std::string caller;         // code page 437, as written
    bool caller_plain = false;  // the name shows as it is (as BlockSink's lines say)
    long line = 0;              // the line of the asterisks, counted from 1
};

// Text the door did not write as a block: a hand edit, a block an older
// version left torn, a file cut short.
struct Finding {
    enum class Kind {
        kNotABlock,  // lines that belong to no block
        kNoLines,    // a block's header and name with no comment line after them
        kCutShort,   // the file ends inside a block's header
        kNoLineEnd,  // the file's last line, shown in its block, has no line end
        kLongLine,   // a caller's name or comment line cut to kLongestLine bytes
    };
    Kind kind;
    long first_line;
    long last_line;
};

// What a finding is, in words for the sysop.
const char* describe(Finding::Kind kind);

// A comment line, as BlockSink::block_line takes it.
struct CommentLine {
    std::string_view text;
    bool plain;
};

// Where the parser hands what it finds, in the file's order.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // A block with at least one comment line begins; its lines follow.
    virtual void begin_block(const BlockHeader& header) = 0;
    // A comment line, code page 437, without its line end. `plain` says that
    // every byte of it is printable ASCII other than a quote or a backslash,
    // so it shows as it is (false says nothing either way).
    virtual void block_line(std::string_view text, bool plain) = 0;
    // Comment lines of the same block, in order, each as block_line takes it
    // (the parser hands on the lines it finds together at once).
    virtual void block_lines(const CommentLine* lines, size_t count) {
        for (size_t at = 0; at < count; ++at) block_line(lines[at].text, lines[at].plain);
    }
    virtual void end_block() = 0;
    virtual void finding(const Finding& finding) = 0;
};

// Takes the file's bytes in pieces of any size and holds no more than one
// line (at most kLongestLine bytes) and one block's header: a file of any
// size streams through it. Lines end in LF, CR LF as the door writes them;
// blank lines between blocks, and a DOS editor's Ctrl-Z, are passed over.
// The lines of a piece are found 64 bytes at a time (byte_marks.h).
class BlockParser {
public:
    static constexpr size_t kLongestLine = size_t{64} * 1024;

    explicit BlockParser(BlockSink& sink) : m_sink(sink) {}
    void feed(std::string_view bytes);
    // The same with the bytes' line ends found already, or their marks made
    // (else it makes them).
    void feed(const MarkedText& text);
    // The end of the text: a last line without its line end is taken too.
    void finish();

private:
    enum class State { kBetween, kStars, kHeader, kFirstLine, kInBlock };

    void take_lines(const MarkedText& text, size_t start);
    size_t take_ends(std::string_view text, const LineEnd* ends, size_t count, size_t start);
    void take_line(std::string_view line, bool cut, bool ended, bool plain);
    size_t take_door_header(std::string_view text, const LineEnd* ends, size_t count, size_t start);
    void begin_block();
    void take_between(std::string_view line);
    void stray(long line);
    void report_stray();

    BlockSink& m_sink;
    State m_state = State::kBetween;
    long m_line = 0;  // the number of the line being taken
    BlockHeader m_header;
    bool m_name_cut = false;
    bool m_last_unended = false;
    long m_stray_first = 0;  // a run of lines in no block, not yet reported (0: none)
    long m_stray_last = 0;
    std::string m_partial;  // the line read so far, when it spans pieces
    bool m_partial_cut = false;
    std::vector<ByteMarks> m_marks;  // of the piece fed without its marks
};

}  // namespace monitor::comments
