// The C runtime library the door is linked with, as a DOS compiler ships it:
// buffered streams over DOS handles (text mode turns "\n" into CR LF on write,
// and CR LF or a lone LF into "\n" on read; Ctrl-Z ends a text file), formatted
// console output on the DOS standard output (the machine's ANSI.SYS console,
// never the host's), the library clock, the heap and process exit.
//
// Pure functions of the C library (sprintf, strlen, memset...) come from the
// host's standard headers; everything with a side effect on files, the screen,
// the clock or the process is here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "pc/program/call_gate.h"

namespace crt {

struct FILE;

// What getc and feof read without going into the library, as a DOS
// compiler's getc macro did: the front of every stream. While a binary stream
// is being read, [next, end) are the bytes its buffer holds; the library
// opens that window after a read and takes the position back before it does
// anything else with the stream. at_end is the end-of-file indicator.
struct StreamFront {
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    bool at_end = false;
};

namespace library {
// Every call of the library is a machine-call boundary.
inline void machine_call() {
    pc::g_call_gate->cross();
}
// fgetc once the window is used up (its boundary already made).
int refill_getc(FILE* stream);
inline StreamFront& front(FILE* stream) {
    return *reinterpret_cast<StreamFront*>(stream);
}
}  // namespace library

// The DOS standard output stream (handle 1, the console device), in text
// mode. Unbuffered, so a single byte written reaches the screen at once, in
// order with what the program writes to the console through DOS function 06h.
FILE* standard_output();

constexpr int kEof = -1;
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;
constexpr int kIoFullBuffering = 0;
constexpr int kIoLineBuffering = 1;
constexpr int kIoNoBuffering = 2;

// Streams over DOS handles, 512 bytes of buffer each unless setvbuf says
// otherwise.
//
// Modes as in C: "r" (read; the file must exist), "w" (created or emptied),
// "a" (opened for writing or created; every write goes to the end of the
// file, wherever the stream was moved), each with "+" for both directions and
// "t" (text, the default) or "b" (untranslated bytes).
//
// Text mode: "\n" is written as CR LF; on reading, CR LF and a lone LF are
// each one "\n", a lone CR stays a CR, and a Ctrl-Z (26) ends the file: reads
// find the end there until the stream is moved.
FILE* fopen(const char* path, const char* mode);
// Flushes and closes; kEof when the flush or the close failed.
int fclose(FILE* stream);
// nullptr flushes every stream. On a stream being read, moves the handle back
// to where the stream stands (over what was read ahead) and forgets an ungetc.
int fflush(FILE* stream);
// kIoFullBuffering or kIoLineBuffering in the caller's buffer of size bytes
// (allocated when buffer is nullptr), or kIoNoBuffering. Nonzero for a mode
// it does not know or a size of 0.
int setvbuf(FILE* stream, char* buffer, int mode, size_t size);

inline int fgetc(FILE* stream) {
    library::machine_call();
    if (stream != nullptr) {
        StreamFront& front = library::front(stream);
        if (front.next != front.end) return *front.next++;
    }
    return library::refill_getc(stream);
}
// One character only: a second ungetc before the next read fails.
int ungetc(int c, FILE* stream);
// At most size - 1 characters, up to and including the line end when it
// fits; nullptr at the end of the file.
char* fgets(char* buffer, int size, FILE* stream);
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
int fputc(int c, FILE* stream);
int fputs(const char* text, FILE* stream);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* stream, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Formatted input with a DOS compiler's 16-bit int:
//   %d   optionally signed decimal into int16_t*: a larger number keeps its
//        low 16 bits, so 38400 arrives as -27136
//   %ld  into int32_t*      %u  into uint16_t*     %lu into uint32_t*
//   %x   hexadecimal, digits in either case and an optional 0x, into
//        uint16_t*; %lx into uint32_t*
//   %s   a word: white space skipped, then the characters up to the next
//        white space, NUL-terminated, into char*
//   %c   the next character, white space included (no skip), into char*
// A width (%49s, %3d) limits the characters a field takes; %*d and the like
// read a field and store nothing. A blank (or any white space) in the format
// skips white space in the input: blanks, tabs, CR and LF. Other characters
// must match the input.
//
// A field that finds no matching text stores nothing and ends the scan with
// the offending character still in the stream, so the next read starts there
// (a sign before it has been taken). The result is the number of fields
// stored, or kEof when the input ended before the first conversion.
int fscanf(FILE* stream, const char* format, ...);

// fseek drops what was read ahead or given back with ungetc, and clears the
// end of the file; rewind clears the error indicator too.
int fseek(FILE* stream, int32_t offset, int origin);
int32_t ftell(FILE* stream);
void rewind(FILE* stream);
inline int feof(FILE* stream) {
    library::machine_call();
    return stream != nullptr && library::front(stream).at_end ? 1 : 0;
}
int ferror(FILE* stream);
// The DOS error behind the last write that failed (Turbo C's _doserrno): 39
// for a full disk, 33 for a lock another process would not give up.
unsigned doserrno();
// The DOS handle under the stream.
int fileno(FILE* stream);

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

// Hands a command line to the command interpreter and waits for it to end.
// The machine's interpreter is the host's: the command line "COMMAND" (in
// any case) starts it interactively in the host directory of the current DOS
// directory, on the sysop's terminal, while the machine's devices and their
// interrupts keep running. The result is the interpreter's exit status; -1
// when nothing could be started (no terminal to run it on, or any other
// command line, which this interpreter does not run).
int system(const char* command);

// Flushes and closes every open stream, then ends the process. The parent
// sees the low 8 bits of the code. First the functions given to atexit run,
// the last given first, each once; a lock wait from there on raises no DOS
// idle interrupt (the program is past serving it).
[[noreturn]] void exit(int code);
// 0, or nonzero when the table of 32 is full.
int atexit(void (*function)());

}  // namespace crt
