// Which bytes of comment.txt the reader must look at, 64 at a time, as bit
// masks: the line ends, and every byte that does not show as it is (a control
// byte, code page 437 past ASCII, a quote or a backslash). So lines are found
// and plain ones told apart without a step per byte.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// where the processor has it (inline: it is called for every 16 bytes a
// translation looks at); the portable one on any processor.
uint32_t special_of_16_portable(const char* bytes, bool escaped);

inline uint32_t special_of_16(const char* bytes, bool escaped) {
#if defined(__SSE2__)
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // Printable ASCII is 20h to 7Eh: one added, each is above 20h as a signed byte.
    __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(sixteen, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
    auto special = static_cast<uint32_t>(~_mm_movemask_epi8(printable) & 0xFFFF);
    if (escaped)
        special |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(sixteen, _mm_set1_epi8('"')), _mm_cmpeq_epi8(sixteen, _mm_set1_epi8('\\')))));
    return special;
#else
    return special_of_16_portable(bytes, escaped);
#endif
}

// Marks `chunks` whole chunks of kMarkedChunk bytes from `text`, with the
// vector instructions this processor has.
void mark_chunks(const char* text, size_t chunks, ByteMarks* marks);

// The same without vector instructions, on any processor (and to test the
// others against).
void mark_chunks_portable(const char* text, size_t chunks, ByteMarks* marks);

}  // namespace monitor::comments
