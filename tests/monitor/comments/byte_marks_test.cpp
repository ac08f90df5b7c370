// The marks of 64 bytes, with the processor's vector instructions and
// without: every byte value at every place in a chunk, and CR LF at every
// place, against the rule.
#include "monitor/comments/byte_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace monitor::comments {
namespace {

ByteMarks by_the_rule(const char* chunk) {
    ByteMarks marks;
    for (unsigned at = 0; at < kMarkedChunk; ++at) {
        auto byte = static_cast<unsigned char>(chunk[at]);
        if (byte == '\n') marks.line_ends |= uint64_t{1} << at;
        bool line_end_return = byte == '\r' && at + 1 < kMarkedChunk && chunk[at + 1] == '\n';
        if ((byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') && !line_end_return)
            marks.special |= uint64_t{1} << at;
    }
    return marks;
}

TEST(ByteMarks, EachByteIsMarkedByTheRule) {
    // Each value at each place, among neighbours that differ from chunk to chunk.
    std::string text;
    for (unsigned chunk = 0; chunk < 256 * 2; ++chunk)
        for (unsigned at = 0; at < kMarkedChunk; ++at)
            text += static_cast<char>(chunk % 2 == 0 ? (chunk / 2 + at) % 256 : (chunk * 37 + at * 11) % 256);
    for (unsigned at = 0; at < kMarkedChunk; ++at) {
        std::string chunk(kMarkedChunk, 'x');
        chunk[at] = '\r';
        if (at + 1 < kMarkedChunk) chunk[at + 1] = '\n';
        text += chunk;
    }
    size_t chunks = text.size() / kMarkedChunk;
    std::vector<ChunkMarker> markers = markers_here();
    markers.push_back(mark_chunks);
    for (ChunkMarker marker : markers) {
        std::vector<ByteMarks> marks(chunks);
        marker(text.data(), chunks, marks.data());
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            ByteMarks expected = by_the_rule(text.data() + chunk * kMarkedChunk);
            ASSERT_EQ(marks[chunk].line_ends, expected.line_ends) << "chunk " << chunk;
            ASSERT_EQ(marks[chunk].special, expected.special) << "chunk " << chunk;
        }
    }
}

// The bytes of a text that do not show as they are, 16 at a time, from
// every place in the same text.
TEST(ByteMarks, SixteenBytesAtATimeByTheRule) {
    std::string text;
    for (unsigned value = 0; value < 256 * 3; ++value) text += static_cast<char>(value * 7 % 256);
    using Finder = uint32_t (*)(const char*, bool);
    for (Finder finder : {Finder{special_of_16}, Finder{special_of_16_portable}}) {
        for (bool escaped : {false, true}) {
            for (size_t at = 0; at + 16 <= text.size(); ++at) {
                uint32_t expected = 0;
                for (unsigned i = 0; i < 16; ++i) {
                    auto byte = static_cast<unsigned char>(text[at + i]);
                    if (byte < 0x20 || byte >= 0x7F || (escaped && (byte == '"' || byte == '\\')))
                        expected |= uint32_t{1} << i;
                }
                EXPECT_EQ(finder(text.data() + at, escaped), expected)
                    << "at " << at << ", escaped " << escaped;
            }
        }
    }
}

}  // namespace
}  // namespace monitor::comments
