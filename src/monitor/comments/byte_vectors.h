// Bytes looked at many at a time, one bit for each: where a line ends, which
// may start a blank line, and which do not show as they are. One struct for
// each way a processor has,
// all with the same members, so one template serves them all: eight bytes to
// a word on any processor, SSE2 on every x86-64, AVX2 and AVX-512 where the
// processor has them. A function made from the template for AVX2 or AVX-512
// carries the instruction set's target and `flatten` (so these members,
// which carry it too, are compiled into it); the choice among them is made
// once, at run time (byte_marks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace monitor::comments::vectors {

// Eight bytes to a 64-bit word, on any processor.
struct Words {
    static constexpr size_t kWidth = 8;

    static uint64_t load(const char* bytes) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static void copy(char* out, const char* bytes) { std::memcpy(out, bytes, kWidth); }
    // The high bit of each byte that is zero, and of no other.
    static uint64_t zero_bytes(uint64_t word) {
        constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
        return ~(((word & kLows) + kLows) | word | kLows);
    }
    // One bit per byte, from the high bit of each.
    static uint64_t gather_highs(uint64_t highs) { return ((highs >> 7) * 0x0102040810204080ULL) >> 56; }
    static uint64_t equal(uint64_t word, char byte) {
        return zero_bytes(word ^ (0x0101010101010101ULL * static_cast<unsigned char>(byte)));
    }

    static uint64_t line_ends(const char* bytes) { return gather_highs(equal(load(bytes), '\n')); }
    static uint64_t returns(const char* bytes) { return gather_highs(equal(load(bytes), '\r')); }
    // 20h (a space) or below: a byte a blank line may start with.
    static uint64_t blank_or_below(const char* bytes) {
        constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
        uint64_t word = load(bytes);
        return gather_highs(~(((word & kLows) + 0x5F5F5F5F5F5F5F5FULL) | word) & 0x8080808080808080ULL);
    }
    static uint64_t count(uint64_t bits) {
        bits -= (bits >> 1) & 0x5555555555555555ULL;
        bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
        return (((bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL) * 0x0101010101010101ULL) >> 56;
    }
    // Below 20h (neither the high bit nor low seven bits of 20h or more), 7Fh
    // and above; with `escaped` a quote and a backslash too.
    static uint64_t special(const char* bytes, bool escaped) {
        constexpr uint64_t kHighs = 0x8080808080808080ULL;
        constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
        uint64_t word = load(bytes);
        uint64_t below_space = ~(((word & kLows) + 0x6060606060606060ULL) | word) & kHighs;
        uint64_t odd = (word & kHighs) | below_space | equal(word, '\x7F');
        if (escaped) odd |= equal(word, '"') | equal(word, '\\');
        return gather_highs(odd);
    }
};

#if defined(__x86_64__)

// Printable ASCII is 20h to 7Eh: one added, each is above 20h as a signed
// byte, and no other is.

struct Sse2 {
    static constexpr size_t kWidth = 16;

    static __m128i load(const char* bytes) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    }
    static void copy(char* out, const char* bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), load(bytes));
    }
    static uint64_t bits(__m128i bytes) { return static_cast<uint16_t>(_mm_movemask_epi8(bytes)); }

    static uint64_t line_ends(const char* bytes) {
        return bits(_mm_cmpeq_epi8(load(bytes), _mm_set1_epi8('\n')));
    }
    static uint64_t returns(const char* bytes) {
        return bits(_mm_cmpeq_epi8(load(bytes), _mm_set1_epi8('\r')));
    }
    static uint64_t blank_or_below(const char* bytes) {
        __m128i sixteen = load(bytes);
        return bits(_mm_cmpeq_epi8(_mm_min_epu8(sixteen, _mm_set1_epi8(0x20)), sixteen));
    }
    // Not every x86-64 counts bits in one instruction.
    static uint64_t count(uint64_t bits) { return Words::count(bits); }
    static uint64_t special(const char* bytes, bool escaped) {
        __m128i sixteen = load(bytes);
        __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(sixteen, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
        uint64_t odd = bits(printable) ^ 0xFFFF;
        if (escaped)
            odd |= bits(_mm_or_si128(_mm_cmpeq_epi8(sixteen, _mm_set1_epi8('"')),
                                     _mm_cmpeq_epi8(sixteen, _mm_set1_epi8('\\'))));
        return odd;
    }
};

struct Avx2 {
    static constexpr size_t kWidth = 32;

    __attribute__((target("avx2"))) static __m256i load(const char* bytes) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    __attribute__((target("avx2"))) static void copy(char* out, const char* bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), load(bytes));
    }
    __attribute__((target("avx2"))) static uint64_t bits(__m256i bytes) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
    }

    __attribute__((target("avx2"))) static uint64_t line_ends(const char* bytes) {
        return bits(_mm256_cmpeq_epi8(load(bytes), _mm256_set1_epi8('\n')));
    }
    __attribute__((target("avx2"))) static uint64_t returns(const char* bytes) {
        return bits(_mm256_cmpeq_epi8(load(bytes), _mm256_set1_epi8('\r')));
    }
    __attribute__((target("avx2"))) static uint64_t blank_or_below(const char* bytes) {
        __m256i all = load(bytes);
        return bits(_mm256_cmpeq_epi8(_mm256_min_epu8(all, _mm256_set1_epi8(0x20)), all));
    }
    // Every processor with AVX2 counts bits in one instruction.
    __attribute__((target("popcnt"))) static uint64_t count(uint64_t bits) {
        return static_cast<uint64_t>(__builtin_popcountll(bits));
    }
    __attribute__((target("avx2"))) static uint64_t special(const char* bytes, bool escaped) {
        __m256i all = load(bytes);
        __m256i printable =
            _mm256_cmpgt_epi8(_mm256_add_epi8(all, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x20));
        uint64_t odd = bits(printable) ^ 0xFFFFFFFF;
        if (escaped)
            odd |= bits(_mm256_or_si256(_mm256_cmpeq_epi8(all, _mm256_set1_epi8('"')),
                                        _mm256_cmpeq_epi8(all, _mm256_set1_epi8('\\'))));
        return odd;
    }
};

// A compare gives its 64 bits at once.
struct Avx512 {
    static constexpr size_t kWidth = 64;

    __attribute__((target("avx512bw"))) static void copy(char* out, const char* bytes) {
        _mm512_storeu_si512(out, _mm512_loadu_si512(bytes));
    }

    __attribute__((target("avx512bw"))) static uint64_t line_ends(const char* bytes) {
        return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bytes), _mm512_set1_epi8('\n'));
    }
    __attribute__((target("avx512bw"))) static uint64_t returns(const char* bytes) {
        return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bytes), _mm512_set1_epi8('\r'));
    }
    __attribute__((target("avx512bw"))) static uint64_t blank_or_below(const char* bytes) {
        return _mm512_cmple_epu8_mask(_mm512_loadu_si512(bytes), _mm512_set1_epi8(0x20));
    }
    __attribute__((target("popcnt"))) static uint64_t count(uint64_t bits) {
        return static_cast<uint64_t>(__builtin_popcountll(bits));
    }
    __attribute__((target("avx512bw"))) static uint64_t special(const char* bytes, bool escaped) {
        __m512i all = _mm512_loadu_si512(bytes);
        uint64_t odd =
            ~_mm512_cmpgt_epi8_mask(_mm512_add_epi8(all, _mm512_set1_epi8(1)), _mm512_set1_epi8(0x20));
        if (escaped)
            odd |= _mm512_cmpeq_epi8_mask(all, _mm512_set1_epi8('"')) |
                   _mm512_cmpeq_epi8_mask(all, _mm512_set1_epi8('\\'));
        return odd;
    }
};

#endif

}  // namespace monitor::comments::vectors
