// Where the lines of comment.txt end, and which lines may be blank, 64 bytes
// at a time as bit masks: so a block's lines are found without a step per
// line, let alone per byte. Made with the widest vector instructions this
// processor has (byte_vectors.h), chosen once; each way can be asked for by
// name, so the tests check them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace monitor::comments {

constexpr size_t kMarkedChunk = 64;
// The bytes that must be readable past the end of text looked at where it
// lies: its last chunk is read whole, and a translation reads two vectors
// from a byte on (what lies past the end is never taken for text).
constexpr size_t kPadding = 2 * kMarkedChunk;

// The ways of looking at many bytes at once (byte_vectors.h).
enum class Vectors { kWords, kSse2, kAvx2, kAvx512 };

// Those this processor has, the widest first (the portable kWords last).
std::vector<Vectors> vectors_here();
// The widest, chosen once.
Vectors best_vectors();

// Bit i stands for byte i of a chunk.
struct ByteMarks {
    uint64_t line_ends = 0;  // LF
    // The bytes that start a line (the text's first, or one after an LF) and
    // are a blank or below (20h or less): the lines that may be blank.
    uint64_t maybe_blank = 0;
    uint32_t ends_before = 0;  // the line ends of the text before this chunk
};

// The marks of each chunk of `size` bytes (the last one's bits past the text
// clear), which are followed by kPadding readable bytes.
void mark_lines(const char* text, size_t size, ByteMarks* marks, Vectors vectors = best_vectors());

}  // namespace monitor::comments
