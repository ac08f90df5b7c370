// The marks of a text, in each way there is; the choice among the ways this
// processor has.
#include "monitor/comments/byte_marks.h"

#include "monitor/comments/byte_vectors.h"

namespace monitor::comments {

namespace {

// Turns text into one ByteMarks per 64 bytes, with vectors of the width asked for. mark_lines()
// picks a wrapper, which instantiates this template for its vector struct; vectors_here() lists
// what the processor can run and best_vectors() keeps the first. Two values pass from chunk to
// chunk: whether the next byte starts a line, and the count of line ends so far. marks needs size
// / 64 entries, rounded up.
template <typename V>
void mark_with(const char* text, size_t size, ByteMarks* marks) {
    uint64_t starting = 1;  // the bits of the chunk's line starts that follow the chunk before
    uint32_t ends_before = 0;
    for (size_t chunk = 0; chunk * kMarkedChunk < size; ++chunk, text += kMarkedChunk) {
        uint64_t ends = 0;
        uint64_t low = 0;
        for (size_t at = 0; at < kMarkedChunk; at += V::kWidth) {
            ends |= V::line_ends(text + at) << at;
            low |= V::blank_or_below(text + at) << at;
        }
        // Here left is 1 to 63, so the shift stays below the word's 64 bits.
        if (size_t left = size - chunk * kMarkedChunk; left < kMarkedChunk) {
            ends &= (uint64_t{1} << left) - 1;
            low &= (uint64_t{1} << left) - 1;
        }
        // For "a\n \n" ends is 1010b and low 1110b; shifted, with the text's start added, 10101b &
        // 1110b leaves bit 2, the space.
        marks[chunk] = {ends, ((ends << 1) | starting) & low, ends_before};
        starting = ends >> 63;
        ends_before += static_cast<uint32_t>(V::count(ends));
    }
}

__attribute__((flatten)) void mark_words(const char* text, size_t size, ByteMarks* marks) {
    mark_with<vectors::Words>(text, size, marks);
}

#if defined(__x86_64__)
__attribute__((flatten)) void mark_sse2(const char* text, size_t size, ByteMarks* marks) {
    mark_with<vectors::Sse2>(text, size, marks);
}
__attribute__((target("avx2,popcnt"), flatten)) void mark_avx2(const char* text, size_t size,
                                                               ByteMarks* marks) {
    mark_with<vectors::Avx2>(text, size, marks);
}
__attribute__((target("avx512bw,popcnt"), flatten)) void mark_avx512(const char* text, size_t size,
                                                                     ByteMarks* marks) {
    mark_with<vectors::Avx512>(text, size, marks);
}
#endif

}  // namespace

std::vector<Vectors> vectors_here() {
    std::vector<Vectors> here;
#if defined(__x86_64__)
    __builtin_cpu_init();
    // popcnt is asked for too, as mark_avx512 is compiled to use it.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt"))
        here.push_back(Vectors::kAvx512);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) here.push_back(Vectors::kAvx2);
    here.push_back(Vectors::kSse2);
#endif
    here.push_back(Vectors::kWords);
    return here;
}

Vectors best_vectors() {
    static const Vectors best = vectors_here().front();
    return best;
}

// vectors must be one that vectors_here() lists: an instruction the processor lacks stops the
// program.
void mark_lines(const char* text, size_t size, ByteMarks* marks, Vectors vectors) {
    switch (vectors) {
#if defined(__x86_64__)
        case Vectors::kAvx512: mark_avx512(text, size, marks); return;
        case Vectors::kAvx2: mark_avx2(text, size, marks); return;
        case Vectors::kSse2: mark_sse2(text, size, marks); return;
#endif
        default: mark_words(text, size, marks); return;
    }
}

}  // namespace monitor::comments
