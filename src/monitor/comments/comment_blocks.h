// The blocks of comment.txt as the door appends them, told apart from any other text in the file: a blank
// line, 31 asterisks, " MM/DD/YY  HH:MM:SS ", the caller's name, then the comment lines (never blank).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/comments/byte_marks.h"

namespace monitor::comments {

struct BlockHeader {
    std::string date;         // as written, MM/DD/YY
    std::string time;         // HH:MM:SS
    int year = 0;             // in full: a DOS date is 1980 or later, so 80 to 99 are 19xx, 00 to 79 20xx
    int month = 0;            // 1 to 12
    int day = 0;              // 1 to 31
    std::string_view caller;  // code page 437, as written (the parser's, while it is handed on)
    long line = 0;            // the line of the asterisks, counted from 1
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

// Where the parser hands what it finds, in the file's order. Every text it
// hands on, a header's caller and a block's lines, is followed by kPadding
// readable bytes (byte_marks.h), so it may be read a vector at a time where
// it lies.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // A block with at least one comment line begins; its lines follow.
    virtual void begin_block(const BlockHeader& header) = 0;
    // `count` comment lines of that block, in order: code page 437, each
    // followed by its line end, an LF (a CR right before it belongs to the
    // line end). The parser hands on the lines it finds together at once.
    virtual void block_lines(std::string_view lines, size_t count) = 0;
    virtual void end_block() = 0;
    virtual void finding(const Finding& finding) = 0;
};

// Text kept from one piece to the next, with its padding.
class KeptText {
public:
    std::string_view view() const { return {m_bytes.data(), m_size}; }
    size_t size() const { return m_size; }
    void assign(std::string_view text) {
        m_size = 0;
        append(text);
    }
    void append(std::string_view text);

private:
    std::vector<char> m_bytes;  // the text, then zeros
    size_t m_size = 0;
};

// Takes the file's bytes in pieces of any size and holds no more than one
// line (at most kLongestLine bytes) and one block's header: a file of any
// size streams through it. Lines end in LF, CR LF as the door writes them;
// blank lines between blocks, and a DOS editor's Ctrl-Z, are passed over.
// A piece is marked 64 bytes at a time (byte_marks.h); a block whose header
// is in the door's own layout is taken whole from the marks, its lines in
// one go up to the blank line that ends it, and any other text a line at a
// time.
class BlockParser {
public:
    static constexpr size_t kLongestLine = size_t{64} * 1024;

    explicit BlockParser(BlockSink& sink);
    void feed(std::string_view bytes);
    // The same with kPadding readable bytes after them (as PieceReader
    // reads them): looked at where they lie, no copy made.
    void feed_padded(std::string_view bytes);
    // The end of the text: a last line without its line end is taken too.
    void finish();
    // Between blocks or in one's lines, at a line start, nothing held to be
    // told: a blank line here goes as it would in a fresh parser's text.
    bool at_split() const {
        return (m_state == State::kBetween || m_state == State::kInBlock) && m_stray_first == 0 &&
               m_partial.size() == 0 && !m_partial_cut;
    }
    // The lines taken so far.
    long lines() const { return m_line; }

private:
    enum class State { kBetween, kStars, kHeader, kFirstLine, kInBlock };

    // Text marked at a time (a piece as it is read): no whole line in it is
    // longer than the longest kept.
    static constexpr size_t kSliceChunks = 256;
    static constexpr size_t kSliceBytes = kSliceChunks * kMarkedChunk;
    static_assert(kSliceBytes <= kLongestLine);

    void feed_slice(std::string_view bytes);
    size_t take_partial(std::string_view bytes);
    size_t take_slice(std::string_view bytes, size_t start);
    size_t run_end(const char* text, size_t start) const;
    size_t next_end(size_t from) const;
    size_t lines_before(size_t at) const;
    bool take_door_header(std::string_view text, size_t* start);
    void take_line(std::string_view line, bool cut, bool ended);
    void begin_block();
    void end_block();
    void take_between(std::string_view line);
    void stray(long line);
    void report_stray();

    BlockSink& m_sink;
    State m_state = State::kBetween;
    long m_line = 0;  // the number of the line being taken
    BlockHeader m_header;
    KeptText m_caller;  // what m_header.caller shows, when it is kept past its piece
    bool m_name_cut = false;
    bool m_last_unended = false;
    long m_stray_first = 0;  // a run of lines in no block, not yet reported (0: none)
    long m_stray_last = 0;
    KeptText m_partial;  // the line read so far, when it spans pieces
    bool m_partial_cut = false;
    KeptText m_line_copy;                  // a comment line taken alone, with a line end
    std::unique_ptr<ByteMarks[]> m_marks;  // of a slice, and one past it
    size_t m_chunks = 0;
    size_t m_lines_end = 0;  // where the slice's whole lines end: past its last line end
    KeptText m_copy;         // a slice fed without its padding, with it
};

}  // namespace monitor::comments
