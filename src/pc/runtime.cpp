/*
 * Provides a stream layer that performs no I/O: each function ignores its stream and gives a fixed
 * answer, except putchar, which returns its argument.
 */
#include "pc/runtime.h"

#include "pc/crt.h"

namespace pc {
struct Runtime::Impl {};
Runtime::Runtime() : m_impl(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, as deleting through a unique_ptr requires.
Runtime::~Runtime() = default;
void Runtime::close_all_streams() {}
}  // namespace pc

namespace crt {
FILE* standard_output() { return nullptr; }
// The comment door takes this null as a log it cannot open, and exits without logging.
FILE* fopen(const char*, const char*) { return nullptr; }
int fclose(FILE*) { return kEof; }
int fflush(FILE*) { return 0; }
int setvbuf(FILE*, char*, int, size_t) { return 0; }
int fgetc(FILE*) { return kEof; }
int ungetc(int, FILE*) { return kEof; }
char* fgets(char*, int, FILE*) { return nullptr; }
size_t fread(void*, size_t, size_t, FILE*) { return 0; }
int fputc(int, FILE*) { return kEof; }
int fputs(const char*, FILE*) { return kEof; }
size_t fwrite(const void*, size_t, size_t, FILE*) { return 0; }
int fprintf(FILE*, const char*, ...) { return 0; }
int vfprintf(FILE*, const char*, va_list) { return 0; }
int fscanf(FILE*, const char*, ...) { return kEof; }
int fseek(FILE*, int32_t, int) { return -1; }
int32_t ftell(FILE*) { return -1; }
void rewind(FILE*) {}
// Nonzero, so a loop that tests for end of file stops.
int feof(FILE*) { return 1; }
int ferror(FILE*) { return 0; }
int printf(const char*, ...) { return 0; }
int putchar(int c) { return c; }
}  // namespace crt
