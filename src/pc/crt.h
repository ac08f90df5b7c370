// The C runtime library the door is linked with, as a DOS compiler ships it:
// buffered streams over DOS handles (text mode turns "\n" into CR LF on write,
// and CR LF or a lone LF into "\n" on read; Ctrl-Z ends a text file), formatted
// console output on the DOS standard output (the machine's console, never the
// host's), the library clock, the heap and process exit.
//
// Pure functions of the C library (sprintf, strlen, memset...) come from the
// host's standard headers; everything with a side effect on files, the screen,
// the clock or the process is here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace crt {

struct FILE;

// The DOS standard output stream (handle 1, the console device). Unbuffered,
// so a single byte written reaches the screen at once.
FILE* standard_output();

constexpr int kEof = -1;
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;
constexpr int kIoFullBuffering = 0;
constexpr int kIoLineBuffering = 1;
constexpr int kIoNoBuffering = 2;

// Modes as in C: "r", "w", "a", with "+" and "t" (text, the default) or "b".
FILE* fopen(const char* path, const char* mode);
int fclose(FILE* stream);
int fflush(FILE* stream);
int setvbuf(FILE* stream, char* buffer, int mode, size_t size);

int fgetc(FILE* stream);
int ungetc(int c, FILE* stream);
char* fgets(char* buffer, int size, FILE* stream);
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
int fputc(int c, FILE* stream);
int fputs(const char* text, FILE* stream);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* stream, const char* format, va_list args);
// Conversions: %s (one word) %d %x %ld %lx %c and %[width]; a literal blank
// skips white space. Returns the number of fields stored, kEof at end of file.
int fscanf(FILE* stream, const char* format, ...);

int fseek(FILE* stream, int32_t offset, int origin);
int32_t ftell(FILE* stream);
void rewind(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int putchar(int c);

// Time: 32-bit seconds, as a DOS compiler's time_t.
using time_t = int32_t;
time_t time(time_t* out);
// "Ddd Mmm dd hh:mm:ss yyyy\n" in a static buffer.
char* ctime(const time_t* t);
char* strtime(char* buffer);  // "hh:mm:ss", buffer of at least 9 bytes
char* strdate(char* buffer);  // "mm/dd/yy", buffer of at least 9 bytes

void* malloc(size_t size);
void free(void* block);

const char* getenv(const char* name);

// Flushes and closes every open stream, then ends the process. The parent
// sees the low 8 bits of the code.
[[noreturn]] void exit(int code);

}  // namespace crt
