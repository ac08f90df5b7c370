// Which bytes of comment.txt the reader must look at, 64 at a time, as bit
// masks: the line ends, and every byte that does not show as it is (a control
// byte, code page 437 past ASCII, a quote or a backslash). So lines are found
// and plain ones told apart without a step per byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace monitor::comments {

constexpr size_t kMarkedChunk = 64;

// Bit i stands for byte i of a chunk.
struct ByteMarks {
    uint64_t line_ends = 0;  // LF
    // Below 20h, 7Fh and above, '"' or '\'; but the CR of a CR LF the
    // chunk holds whole is part of the line end, not special.
    uint64_t special = 0;
};

// The bytes of 16 that do not show as they are, below 20h or from 7Fh, and
// with `escaped` a quote or a backslash too: bit i for byte i. With SSE2
// where the processor has it; the portable one on any processor.
uint32_t special_of_16(const char* bytes, bool escaped);
uint32_t special_of_16_portable(const char* bytes, bool escaped);

// Marks `chunks` whole chunks of kMarkedChunk bytes from `text`, with the
// vector instructions this processor has.
void mark_chunks(const char* text, size_t chunks, ByteMarks* marks);

// The same without vector instructions, on any processor (and to test the
// others against).
void mark_chunks_portable(const char* text, size_t chunks, ByteMarks* marks);

}  // namespace monitor::comments
