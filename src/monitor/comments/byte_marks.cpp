// The marks of 64 bytes: with AVX-512 or AVX2 where the processor has them,
// SSE2 on any other x86-64, eight bytes to a word elsewhere. The choice is
// made once.
#include "monitor/comments/byte_marks.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace monitor::comments {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of each byte that is zero, and of no other.
uint64_t zero_bytes(uint64_t word) {
    return ~(((word & kLows) + kLows) | word | kLows);
}

// One bit per byte, from the high bit of each.
uint64_t gather_highs(uint64_t highs) {
    return ((highs >> 7) * 0x0102040810204080ULL) >> 56;
}

// The CRs followed by an LF taken out of the special bytes.
uint64_t without_line_end_returns(uint64_t special, uint64_t returns, uint64_t ends) {
    return special & ~(returns & (ends >> 1));
}

}  // namespace

uint32_t special_of_16_portable(const char* bytes, bool escaped) {
    uint32_t special = 0;
    for (unsigned at = 0; at < 16; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        uint64_t below_space = ~(((word & kLows) + kOnes * (0x80 - 0x20)) | word) & kHighs;
        uint64_t odd = (word & kHighs) | below_space | zero_bytes(word ^ (kOnes * 0x7F));
        if (escaped) odd |= zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
        special |= static_cast<uint32_t>(gather_highs(odd) << at);
    }
    return special;
}

void mark_chunks_portable(const char* text, size_t chunks, ByteMarks* marks) {
    for (size_t chunk = 0; chunk < chunks; ++chunk, text += kMarkedChunk) {
        uint64_t ends = 0, returns = 0, special = 0;
        for (unsigned at = 0; at < kMarkedChunk; at += 8) {
            uint64_t word;
            std::memcpy(&word, text + at, sizeof word);
            // Below 20h: neither the high bit nor a low seven bits of 20h or more.
            uint64_t below_space = ~(((word & kLows) + kOnes * (0x80 - 0x20)) | word) & kHighs;
            uint64_t odd = (word & kHighs) | below_space | zero_bytes(word ^ (kOnes * 0x7F)) |
                           zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
            ends |= gather_highs(zero_bytes(word ^ (kOnes * '\n'))) << at;
            returns |= gather_highs(zero_bytes(word ^ (kOnes * '\r'))) << at;
            special |= gather_highs(odd) << at;
        }
        marks[chunk] = {ends, without_line_end_returns(special, returns, ends)};
    }
}

#if defined(__x86_64__)

namespace {

// Printable ASCII is 20h to 7Eh: one added, each is above 20h as a signed byte.
void mark_chunks_sse2(const char* text, size_t chunks, ByteMarks* marks) {
    const __m128i line_end = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i one = _mm_set1_epi8(1);
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i all = _mm_set1_epi8(-1);
    for (size_t chunk = 0; chunk < chunks; ++chunk, text += kMarkedChunk) {
        uint64_t ends = 0, returns = 0, special = 0;
        for (unsigned at = 0; at < kMarkedChunk; at += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(bytes, one), space);
            __m128i odd =
                _mm_or_si128(_mm_andnot_si128(printable, all),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
            ends |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_end)))} << at;
            returns |=
                uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriage_return)))}
                << at;
            special |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(odd))} << at;
        }
        marks[chunk] = {ends, without_line_end_returns(special, returns, ends)};
    }
}

__attribute__((target("avx2"))) void mark_chunks_avx2(const char* text, size_t chunks, ByteMarks* marks) {
    const __m256i line_end = _mm256_set1_epi8('\n');
    const __m256i carriage_return = _mm256_set1_epi8('\r');
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i space = _mm256_set1_epi8(0x20);
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i all = _mm256_set1_epi8(-1);
    for (size_t chunk = 0; chunk < chunks; ++chunk, text += kMarkedChunk) {
        uint64_t ends = 0, returns = 0, special = 0;
        for (unsigned at = 0; at < kMarkedChunk; at += 32) {
            __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
            __m256i printable = _mm256_cmpgt_epi8(_mm256_add_epi8(bytes, one), space);
            __m256i odd = _mm256_or_si256(
                _mm256_andnot_si256(printable, all),
                _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)));
            ends |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, line_end)))}
                    << at;
            returns |= uint64_t{static_cast<uint32_t>(
                           _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, carriage_return)))}
                       << at;
            special |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(odd))} << at;
        }
        marks[chunk] = {ends, without_line_end_returns(special, returns, ends)};
    }
}

// A mask register a compare: a chunk in one go.
__attribute__((target("avx512bw"))) void mark_chunks_avx512(const char* text, size_t chunks,
                                                            ByteMarks* marks) {
    const __m512i line_end = _mm512_set1_epi8('\n');
    const __m512i carriage_return = _mm512_set1_epi8('\r');
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i space = _mm512_set1_epi8(0x20);
    const __m512i quote = _mm512_set1_epi8('"');
    const __m512i backslash = _mm512_set1_epi8('\\');
    for (size_t chunk = 0; chunk < chunks; ++chunk, text += kMarkedChunk) {
        __m512i bytes = _mm512_loadu_si512(text);
        uint64_t ends = _mm512_cmpeq_epi8_mask(bytes, line_end);
        uint64_t returns = _mm512_cmpeq_epi8_mask(bytes, carriage_return);
        uint64_t special = ~_mm512_cmpgt_epi8_mask(_mm512_add_epi8(bytes, one), space) |
                           _mm512_cmpeq_epi8_mask(bytes, quote) | _mm512_cmpeq_epi8_mask(bytes, backslash);
        marks[chunk] = {ends, without_line_end_returns(special, returns, ends)};
    }
}

}  // namespace

std::vector<ChunkMarker> markers_here() {
    __builtin_cpu_init();
    std::vector<ChunkMarker> markers;
    if (__builtin_cpu_supports("avx512bw")) markers.push_back(mark_chunks_avx512);
    if (__builtin_cpu_supports("avx2")) markers.push_back(mark_chunks_avx2);
    markers.push_back(mark_chunks_sse2);
    markers.push_back(mark_chunks_portable);
    return markers;
}

#else

std::vector<ChunkMarker> markers_here() {
    return {mark_chunks_portable};
}

#endif

void mark_chunks(const char* text, size_t chunks, ByteMarks* marks) {
    static const ChunkMarker best = markers_here().front();
    best(text, chunks, marks);
}

}  // namespace monitor::comments
