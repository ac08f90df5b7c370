// Which bytes of comment.txt the reader must look at, 64 at a time, as bit
// masks: the line ends, and every byte that does not show as it is (a control
// byte, code page 437 past ASCII, a quote or a backslash). So lines are found
// and plain ones told apart without a step per byte; and the line ends found
// from the marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

// Every way this processor has of marking chunks, the portable one among
// them (the tests check each).
using ChunkMarker = void (*)(const char* text, size_t chunks, ByteMarks* marks);
std::vector<ChunkMarker> markers_here();

// Where a line ends, and whether it is plain: printable ASCII but a quote or
// a backslash, its CR LF aside (what BlockSink's lines say).
struct LineEnd {
    uint32_t at;  // where its LF stands
    bool plain;
};

// The line ends of a marked text from a start on, a batch at a time, each
// with whether its line is plain: no special byte in it, its CR LF aside.
class LineEnds {
public:
    // `size` bytes (less than 4 GiB), from `start`.
    LineEnds(size_t size, const ByteMarks* marks, size_t start)
        : m_size(size),
          m_marks(marks),
          m_chunks((size + kMarkedChunk - 1) / kMarkedChunk),
          m_chunk(start / kMarkedChunk) {
        if (m_chunk < m_chunks) load(~uint64_t{0} << (start % kMarkedChunk));
    }

    // Up to `most` more into `out`; how many.
    size_t next(LineEnd* out, size_t most) {
        size_t count = 0;
        while (count < most) {
            // The line ends of this chunk, held where the compiler keeps them
            // in registers.
            uint64_t ends = m_ends;
            uint64_t not_plain = m_not_plain;
            auto base = static_cast<uint32_t>(m_chunk * kMarkedChunk);
            for (; ends != 0 && count < most; ++count) {
                auto bit = static_cast<unsigned>(__builtin_ctzll(ends));
                ends &= ends - 1;
                out[count] = {base + bit, ((not_plain >> bit) & 1) == 0};
            }
            m_ends = ends;
            if (ends != 0 || m_chunk + 1 >= m_chunks) break;
            ++m_chunk;
            load(~uint64_t{0});
        }
        return count;
    }

private:
    void load(uint64_t from) {
        uint64_t ends = m_marks[m_chunk].line_ends & from;
        if (size_t past = m_size - m_chunk * kMarkedChunk; past < kMarkedChunk)
            ends &= (uint64_t{1} << past) - 1;  // the marks past the text say nothing
        uint64_t special = m_marks[m_chunk].special & from & ~ends;
        // A special byte's line is the one whose end comes first above it: a
        // carry from the special byte runs up through the bytes that end no
        // line and stops at that line end. Several in one line stop there
        // too, and one in the line going on past the chunk carries on.
        uint64_t sum = 0;
        bool carry = __builtin_add_overflow(~ends, special, &sum);
        carry = __builtin_add_overflow(sum, uint64_t{m_carry}, &sum) || carry;
        m_not_plain = sum & ends;
        m_carry = carry;
        m_ends = ends;
    }

    size_t m_size;
    const ByteMarks* m_marks;
    size_t m_chunks;
    size_t m_chunk;
    uint64_t m_ends = 0;       // of this chunk, not yet taken
    uint64_t m_not_plain = 0;  // the line ends of this chunk whose lines hold a special byte
    bool m_carry = false;      // the line going on past the chunk holds one
};

// Text with its line ends when they are found already (all of them, from
// its start), or its marks when they are made.
struct MarkedText {
    std::string_view bytes;
    const ByteMarks* marks = nullptr;  // one for each 64 bytes, the last for what is left
    const LineEnd* ends = nullptr;
    size_t end_count = 0;
};

}  // namespace monitor::comments
