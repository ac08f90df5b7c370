// The parser of comment.txt's blocks: the door's blocks whole, and every other
// text told with its lines, however the file is cut into pieces.
#include "monitor/comments/comment_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/comments_run.h"

namespace monitor::comments {
namespace {

using quillo_test::door_block;

// The names appear in the expected transcripts below, so a changed one has to be changed there
// too. With no default in the switch, a compiler can warn when a new kind is not handled.
const char* kind_name(Finding::Kind kind) {
    switch (kind) {
        case Finding::Kind::kNotABlock: return "not a block";
        case Finding::Kind::kNoLines: return "no lines";
        case Finding::Kind::kCutShort: return "cut short";
        case Finding::Kind::kNoLineEnd: return "no line end";
        case Finding::Kind::kLongLine: return "long line";
    }
    return "?";
}

// Everything the parser hands on, one line each.
class Transcript : public BlockSink {
public:
    void begin_block(const BlockHeader& header) override {
        text += "[" + header.date + " " + header.time + " " + std::to_string(header.year) + "-" +
                std::to_string(header.month) + "-" + std::to_string(header.day) + " '" +
                std::string(header.caller) + "' at " + std::to_string(header.line) + "]\n";
    }
    // Each line as it ends, its line end's CR aside; and whether the count
    // said is the count handed on.
    void block_lines(std::string_view lines, size_t count) override {
        size_t found = 0;
        for (size_t end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
            std::string_view line = lines.substr(0, end - (end > 0 && lines[end - 1] == '\r'));
            text += line.size() > 100 ? "  <" + std::to_string(line.size()) + " bytes>\n"
                                      : "  " + std::string(line) + "\n";
            lines.remove_prefix(end + 1);
            ++found;
        }
        if (found != count || !lines.empty()) text += "! " + std::to_string(count) + " lines said\n";
    }
    void end_block() override { text += "[end]\n"; }
    void finding(const Finding& finding) override {
        text += std::string("! ") + kind_name(finding.kind) + " " + std::to_string(finding.first_line) + "-" +
                std::to_string(finding.last_line) + "\n";
    }
    std::string text;
};

// The piece must be at least 1, or the loop would not advance. substr() shortens the last piece to
// what is left. An empty text makes no call to feed() at all, only to finish(), which is needed in
// every case: only there can the parser know that a last line has no line end or that a header was
// cut short.
std::string parse(const std::string& text, size_t piece) {
    Transcript transcript;
    BlockParser parser(transcript);
    for (size_t at = 0; at < text.size(); at += piece) parser.feed(std::string_view(text).substr(at, piece));
    parser.finish();
    return transcript.text;
}

// The same with each piece read where it lies, as the reader hands it on:
// followed by other bytes (here line ends, which must not be taken for the
// text's).
std::string parse_padded(const std::string& text, size_t piece) {
    Transcript transcript;
    BlockParser parser(transcript);
    for (size_t at = 0; at < text.size(); at += piece) {
        std::string bytes = text.substr(at, piece) + std::string(kPadding, '\n');
        parser.feed_padded(std::string_view(bytes).substr(0, bytes.size() - kPadding));
    }
    parser.finish();
    return transcript.text;
}

// As the door writes it, this block has six lines: a blank one, the asterisks, the date and time,
// the name and two comment lines.
const std::string kFirst = door_block("12/22/26", "14:30:05", "JOHN Q PUBLIC", {"first", "second"});
const std::string kSecond = door_block("01/02/93", "10:00:00", "ANNA SMITH", {"hello"});
const std::string kFirstParsed =
    "[12/22/26 14:30:05 2026-12-22 'JOHN Q PUBLIC' at 2]\n  first\n  second\n[end]\n";
const std::string kSecondParsed = "[01/02/93 10:00:00 1993-1-2 'ANNA SMITH' at 8]\n  hello\n[end]\n";

struct ParseCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(CommentBlocks, EachTextParsesAsExpectedInPiecesOfAnySize) {
    const std::string long_line(70000, 'x');
    const ParseCase cases[] = {
        {"an empty file", "", ""},
        {"two blocks as the door writes them", kFirst + kSecond, kFirstParsed + kSecondParsed},
        {"code page 437 letters and lines pass as bytes",
         door_block("12/22/26", "14:30:05", "ANNA M\x81LLER", {"caf\x82 \xc4\xc4\xb3"}),
         "[12/22/26 14:30:05 2026-12-22 'ANNA M\x81LLER' at 2]\n  caf\x82 \xc4\xc4\xb3\n[end]\n"},
        {"a caller without a name", door_block("12/22/26", "14:30:05", "", {"no name"}),
         "[12/22/26 14:30:05 2026-12-22 '' at 2]\n  no name\n[end]\n"},
        {"a sysop's note between blocks is told, the blocks stay whole",
         kFirst + "\r\nReplied by mail.\r\n  -- the sysop\r\n" + kSecond,
         kFirstParsed +
             "! not a block 8-9\n[01/02/93 10:00:00 1993-1-2 'ANNA SMITH' at 11]\n  hello\n[end]\n"},
        {"a note with blank lines in it is one run of text",
         "Comments on the door\r\n\r\nsince 1990\r\n" + kFirst,
         "! not a block 1-3\n[12/22/26 14:30:05 2026-12-22 'JOHN Q PUBLIC' at 5]\n  first\n  "
         "second\n[end]\n"},
        {"text after the last block", kFirst + "\r\nthe end\r\n", kFirstParsed + "! not a block 8-8\n"},
        {"line ends of an editor on Linux, line-end blanks trimmed",
         "\n*******************************\n 12/22/26  14:30:05\nJOHN Q PUBLIC\nfirst\nsecond\n",
         kFirstParsed},
        {"blank lines and a DOS editor's Ctrl-Z between blocks, the door appending after them",
         kFirst + "\r\n\r\n   \r\n\x1a" + kSecond + "\x1a",
         kFirstParsed + "[01/02/93 10:00:00 1993-1-2 'ANNA SMITH' at 11]\n  hello\n[end]\n"},
        {"asterisks and a date typed as comment lines stay in the block",
         door_block("12/22/26", "14:30:05", "JOHN Q PUBLIC",
                    {"*******************************", " 01/01/99  00:00:00 "}),
         "[12/22/26 14:30:05 2026-12-22 'JOHN Q PUBLIC' at 2]\n  *******************************\n"
         "   01/01/99  00:00:00 \n[end]\n"},
        {"a date the door cannot write is no header",
         door_block("13/45/26", "99:00:00", "JOHN Q PUBLIC", {"x"}), "! not a block 2-5\n"},
        {"asterisks alone are no header", "\r\n*******************************\r\nJOHN\r\n" + kSecond,
         "! not a block 2-3\n[01/02/93 10:00:00 1993-1-2 'ANNA SMITH' at 5]\n  hello\n[end]\n"},
        {"a header with no lines between blocks",
         door_block("12/22/26", "14:30:05", "JOHN Q PUBLIC", {}) + kSecond,
         "! no lines 2-4\n[01/02/93 10:00:00 1993-1-2 'ANNA SMITH' at 6]\n  hello\n[end]\n"},
        {"a torn tail: the header without its name",
         kFirst + "\r\n*******************************\r\n 12/23/26  09:00:00 \r\n",
         kFirstParsed + "! cut short 8-9\n"},
        {"a torn tail: the name cut",
         kFirst + "\r\n*******************************\r\n 12/23/26  09:00:00 \r\nANNA SM",
         kFirstParsed + "! cut short 8-10\n"},
        {"a torn tail: a name and no lines", kFirst + door_block("12/23/26", "09:00:00", "ANNA SMITH", {}),
         kFirstParsed + "! no lines 8-10\n"},
        {"a torn tail: the asterisks cut", kFirst + "\r\n*************",
         kFirstParsed + "! not a block 8-8\n"},
        {"a torn tail: the last line cut is shown and told", kFirst + "half a li",
         "[12/22/26 14:30:05 2026-12-22 'JOHN Q PUBLIC' at 2]\n  first\n  second\n  half a li\n! no line end "
         "7-7\n"
         "[end]\n"},
        {"a line longer than the longest kept is cut and told",
         door_block("12/22/26", "14:30:05", "JOHN Q PUBLIC", {long_line, "after"}),
         "[12/22/26 14:30:05 2026-12-22 'JOHN Q PUBLIC' at 2]\n  <65536 bytes>\n! long line 5-5\n  "
         "after\n[end]\n"},
        {"a name longer than the longest kept", door_block("12/22/26", "14:30:05", long_line, {"line"}),
         "[12/22/26 14:30:05 2026-12-22 '" + std::string(BlockParser::kLongestLine, 'x') +
             "' at 2]\n! long line 4-4\n  line\n[end]\n"},
    };
    for (const ParseCase& c : cases) {
        for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, c.text.size() + 1}) {
            EXPECT_EQ(parse(c.text, piece), c.expected) << c.name << ", in pieces of " << piece;
            EXPECT_EQ(parse_padded(c.text, piece), c.expected)
                << c.name << ", read in place, pieces of " << piece;
        }
    }
}

// A header one byte off the door's layout (a separator, a blank, a digit,
// an asterisk or a line end changed) is taken whole as the line-by-line
// reading takes it a byte at a time: a header or not, the same blocks and
// findings, whichever byte of its 57 it is.
TEST(CommentBlocks, AHeaderOneByteOffTheLayoutParsesAsItDoesLineByLine) {
    const std::string layout_end = "JOHN Q PUBLIC\r\n";
    const size_t header = kFirst.find(layout_end);
    ASSERT_EQ(header, 57u);
    for (size_t at = 0; at < header; ++at) {
        for (char odd : {'@', 'x', ' ', '9', '*', '\n'}) {
            if (kFirst[at] == odd) continue;
            std::string text = kFirst;
            text[at] = odd;
            text += kSecond;
            EXPECT_EQ(parse(text, text.size() + 1), parse(text, 1))
                << "byte " << at << " made '" << (odd == '\n' ? std::string("LF") : std::string(1, odd))
                << "'";
        }
    }
}

// The same for every byte value at every place of the layout, the header
// read where it lies (as the reader hands a piece on) against a byte at a
// time.
TEST(CommentBlocks, AHeaderTakenAtOnceIsTheHeaderTakenLineByLine) {
    const std::string block = door_block("12/22/26", "14:30:05", "JOHN Q PUBLIC", {"first"});
    const std::string text = kSecond + block + kSecond;
    const size_t header = kSecond.size();
    const size_t layout = block.find("JOHN");  // the blank line, asterisks and date line
    for (size_t place = 0; place < layout; ++place) {
        for (int value = 0; value < 256; ++value) {
            std::string changed = text;
            changed[header + place] = static_cast<char>(value);
            ASSERT_EQ(parse_padded(changed, changed.size()), parse(changed, 1))
                << "byte " << value << " at " << place << " of the header";
        }
    }
}

// Where two long transcripts part: the line of each there, or "" when they
// do not.
std::string first_difference(const std::string& got, const std::string& expected) {
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    if (at == got.size() && at == expected.size()) return "";
    size_t line = expected.rfind('\n', at == 0 ? 0 : at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    return "got '" + got.substr(line, got.find('\n', at) - line) + "', expected '" +
           expected.substr(line, expected.find('\n', at) - line) + "' (" + std::to_string(line) +
           " bytes in)";
}

// Blocks of lines of every length up to past two 64-byte chunks, each with a
// byte that may pass for a blank or a line end anywhere in it, from every
// offset, over many of the slices a piece is marked in: each block and line
// as written, however the text is cut into pieces, a line end at a piece's
// last byte and a header across two pieces among them.
TEST(CommentBlocks, ManyBlocksParseWholeAcrossPiecesAndSlices) {
    std::vector<std::string> lines;
    for (size_t length = 1; length <= 140; ++length) {
        for (char odd : {'\x82', '"', ' ', '\t', '\r', '\x1a', '\x1b', '*'}) {
            for (size_t at : {size_t{0}, length / 2, length - 1}) {
                if (length == 1 && odd != '\x82' && odd != '*') continue;  // a blank line would end the block
                std::string line(length, 'x');
                line[at] = odd;
                lines.push_back(line);
            }
        }
    }
    for (size_t lead : {size_t{1}, size_t{2}, size_t{62}, size_t{63}}) {
        std::string text = std::string(lead, 'z') + "\r\n";
        std::string expected = "! not a block 1-1\n";
        long line_number = 1;
        for (size_t first = 0; first < lines.size(); first += 7) {
            std::vector<std::string> block(
                lines.begin() + static_cast<long>(first),
                lines.begin() + static_cast<long>(std::min(first + 7, lines.size())));
            text += door_block("12/22/26", "14:30:05", "JOHN " + std::to_string(first), block);
            expected += "[12/22/26 14:30:05 2026-12-22 'JOHN " + std::to_string(first) + "' at " +
                        std::to_string(line_number + 2) + "]\n";
            for (const std::string& line : block)
                expected += line.size() > 100 ? "  <" + std::to_string(line.size()) + " bytes>\n"
                                              : "  " + line + "\n";
            expected += "[end]\n";
            line_number += 4 + static_cast<long>(block.size());
        }
        for (size_t piece :
             {size_t{65536}, size_t{16384}, size_t{16383}, size_t{4097}, size_t{1}, text.size()}) {
            EXPECT_EQ(first_difference(parse(text, piece), expected), "")
                << "after " << lead << " bytes, pieces of " << piece;
            EXPECT_EQ(first_difference(parse_padded(text, piece), expected), "")
                << "after " << lead << " bytes, read in place, pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace monitor::comments
