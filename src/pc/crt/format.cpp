// Formatted output: the host's vsnprintf does the formatting, the stream
// does the writing (and the text-mode line ends).
#include <cstdio>
#include <vector>

#include "pc/program/crt.h"

namespace crt {

int vfprintf(FILE* stream, const char* format, va_list args) {
    char small[256];
    va_list again;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays unread
    // for the second pass.
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, again);
    va_end(again);
    if (length < 0) return kEof;

    const char* text = small;
    std::vector<char> large;
    // The length leaves out the terminating zero: 255 characters just fit, 256 need the vector
    // with 257 bytes.
    if (static_cast<size_t>(length) >= sizeof small) {
        large.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, args);
        text = large.data();
    }
    auto count = static_cast<size_t>(length);
    // With an item size of 1, fwrite counts characters before "\n" becomes CR LF, so the count
    // compares directly with the formatted length.
    return fwrite(text, 1, count, stream) == count ? length : kEof;
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vfprintf(stream, format, args);
    va_end(args);
    return result;
}

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vfprintf(standard_output(), format, args);
    va_end(args);
    return result;
}

int putchar(int c) {
    return fputc(c, standard_output());
}

}  // namespace crt
