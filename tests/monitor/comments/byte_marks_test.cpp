// The marks of a text in every way this processor has of making them, the
// portable eight bytes to a word among them: every byte value at every place
// in a chunk, line ends at a chunk's edges, texts of every length, against
// the rule.
#include "monitor/comments/byte_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace monitor::comments {
namespace {

// What the marks say, worked out a byte at a time.
std::vector<ByteMarks> by_the_rule(const std::string& text) {
    std::vector<ByteMarks> marks((text.size() + kMarkedChunk - 1) / kMarkedChunk);
    uint32_t ends = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        ByteMarks& chunk = marks[at / kMarkedChunk];
        if (at % kMarkedChunk == 0) chunk.ends_before = ends;
        uint64_t bit = uint64_t{1} << (at % kMarkedChunk);
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
            chunk.line_ends |= bit;
            ++ends;
        }
        bool line_start = at == 0 || text[at - 1] == '\n';
        if (line_start && byte <= 0x20) chunk.maybe_blank |= bit;
    }
    return marks;
}

std::string some_bytes() {
    // Each value at each place, among neighbours that differ from chunk to chunk.
    std::string text;
    for (unsigned chunk = 0; chunk < 256 * 2; ++chunk)
        for (unsigned at = 0; at < kMarkedChunk; ++at)
            text += static_cast<char>(chunk % 2 == 0 ? (chunk / 2 + at) % 256 : (chunk * 37 + at * 11) % 256);
    // A line end, and a blank after it, at every place, the chunk's edges among them.
    for (unsigned at = 0; at < kMarkedChunk; ++at) {
        std::string chunk(kMarkedChunk, 'x');
        chunk[at] = '\n';
        chunk[(at + 1) % kMarkedChunk] = ' ';
        text += chunk;
    }
    return text;
}

TEST(ByteMarks, EveryWayMarksEachByteByTheRule) {
    const std::string text = some_bytes();
    std::vector<Vectors> ways = vectors_here();
    ASSERT_EQ(ways.back(), Vectors::kWords);  // the portable way is always there, and tested
    for (Vectors way : ways) {
        // Texts ending anywhere in a chunk: the bits past the end are clear.
        for (size_t size : {text.size(), text.size() - 1, text.size() - 63, size_t{1}, size_t{65}}) {
            std::string padded = text.substr(0, size) + std::string(kPadding, '\n');
            std::vector<ByteMarks> marks((size + kMarkedChunk - 1) / kMarkedChunk);
            mark_lines(padded.data(), size, marks.data(), way);
            std::vector<ByteMarks> expected = by_the_rule(text.substr(0, size));
            for (size_t chunk = 0; chunk < marks.size(); ++chunk) {
                SCOPED_TRACE("way " + std::to_string(static_cast<int>(way)) + ", size " +
                             std::to_string(size) + ", chunk " + std::to_string(chunk));
                ASSERT_EQ(marks[chunk].line_ends, expected[chunk].line_ends);
                ASSERT_EQ(marks[chunk].maybe_blank, expected[chunk].maybe_blank);
                ASSERT_EQ(marks[chunk].ends_before, expected[chunk].ends_before);
            }
        }
    }
}

}  // namespace
}  // namespace monitor::comments
