// The C runtime's streams: buffered, text or untranslated, over DOS handles.
//
// A stream's buffer serves one direction at a time. Reading, it holds bytes
// read ahead from the handle: [next, filled) are still to be taken. Writing,
// [0, filled) are bytes waiting to go out. Going from one direction to the
// other, or seeking, first settles the stream: pending bytes are written, and
// bytes read ahead are given back by moving the handle back over them, so the
// handle's position is the stream's again.
#include "pc/crt/streams.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"

namespace crt {

struct FILE {
    enum class Direction : uint8_t { kIdle, kReading, kWriting };

    StreamFront front;  // first: crt.h's getc and feof read it through the FILE pointer
    int handle = -1;
    bool can_read = false;
    bool can_write = false;
    bool append = false;  // every write goes to the end of the file
    bool text = true;
    int buffering = kIoFullBuffering;

    // A vector rather than a unique_ptr: it keeps FILE a standard-layout type
    // with every compiler's library, which the front's place depends on.
    std::vector<char> own_buffer;
    char* buffer = nullptr;
    size_t capacity = 0;
    char single = 0;  // the buffer of an unbuffered stream
    size_t next = 0;
    size_t filled = 0;
    Direction direction = Direction::kIdle;

    int pushed = kEof;    // the byte given back by ungetc
    bool failed = false;  // the error indicator
    bool ended = false;   // a Ctrl-Z ended the text: reads stay at the end until a seek
};

static_assert(std::is_standard_layout_v<FILE> && offsetof(FILE, front) == 0,
              "getc reads the front of a stream through its pointer");

}  // namespace crt

namespace pc {

struct Runtime::Impl {
    Impl();
    crt::FILE standard_output;
    unsigned dos_error = 0;  // of the last write or lock that failed
    std::vector<std::unique_ptr<crt::FILE>> streams;
    static constexpr size_t kAtExitSlots = 32;
    std::vector<void (*)()> at_exit;
};

}  // namespace pc

namespace crt {

namespace {

constexpr size_t kDefaultBufferSize = 512;
// A DOS read or write moves at most 64K - 1 bytes.
constexpr size_t kLargestTransfer = 0xFFFF;
constexpr int kCtrlZ = 26;
// How often an append stream tries to make its file and open it again when
// it is not there to open (another process may make it meanwhile).
constexpr int kAppendCreateRounds = 3;

enum class Fill : uint8_t { kData, kEnd, kError };

pc::Runtime::Impl& runtime() {
    return pc::machine().runtime().impl();
}

void enter() {
    pc::machine().boundary();
}

// The bytes getc took through the window since the library last opened it:
// the stream's position is the window's again, and the window is shut.
void take_back(FILE* stream) {
    StreamFront& front = stream->front;
    if (front.end == nullptr) return;
    stream->next = static_cast<size_t>(front.next - reinterpret_cast<const unsigned char*>(stream->buffer));
    front.next = front.end = nullptr;
}

// A call of the library on a stream: a boundary, and the position taken back.
void enter(FILE* stream) {
    enter();
    if (stream != nullptr) take_back(stream);
}

// After a read: a binary stream with read-ahead and nothing given back lets
// getc take the next bytes itself.
void open_window(FILE* stream) {
    if (stream->text || stream->direction != FILE::Direction::kReading || stream->pushed != kEof ||
        stream->next >= stream->filled)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream->buffer);
    stream->front.next = bytes + stream->next;
    stream->front.end = bytes + stream->filled;
}

void use_buffer(FILE* stream, char* buffer, size_t size) {
    stream->buffer = buffer;
    stream->capacity = std::min(size, kLargestTransfer);
}

void make_unbuffered(FILE* stream) {
    stream->own_buffer = {};
    use_buffer(stream, &stream->single, 1);
    stream->buffering = kIoNoBuffering;
}

// An append stream writes what it holds at the end of the file under an
// exclusive lock, one write per flush, so processes appending to one file
// (a door per BBS node) never interleave inside each other's flushes. A flush
// is all or nothing: when the disk takes only part of it, the file is cut
// back to its length before the flush, still under the lock, so no reader
// ever finds half of it. A lock that cannot be had (another process keeps
// it past the DOS kernel's wait) fails the flush without writing.
constexpr int32_t kWholeFile = 0x7FFFFFFF;

bool append_pending(FILE* stream) {
    auto count = static_cast<unsigned>(stream->filled);
    unsigned refused = dos_lock(stream->handle, 1, 0, kWholeFile);
    if (refused != 0) {
        runtime().dos_error = refused;
        return false;
    }
    int32_t old_end = 0;
    bool written = false;
    if (dos_seek(stream->handle, 0, kSeekEnd, &old_end) == 0) {
        unsigned done = 0;
        unsigned error = dos_write(stream->handle, stream->buffer, count, &done);
        written = error == 0 && done == count;
        if (!written) runtime().dos_error = error != 0 ? error : kDosErrDiskFull;
        if (!written && done > 0) {
            int32_t position = 0;
            unsigned none = 0;
            dos_seek(stream->handle, old_end, kSeekSet, &position);
            dos_write(stream->handle, stream->buffer, 0, &none);  // a write of nothing sets the end
        }
    }
    dos_lock(stream->handle, 0, 0, kWholeFile);
    return written;
}

bool flush_pending(FILE* stream) {
    if (stream->direction != FILE::Direction::kWriting || stream->filled == 0) return true;
    bool written;
    if (stream->append) {
        written = append_pending(stream);
    } else {
        auto count = static_cast<unsigned>(stream->filled);
        unsigned done = 0;
        unsigned error = dos_write(stream->handle, stream->buffer, count, &done);
        written = error == 0 && done == count;
        if (!written) runtime().dos_error = error != 0 ? error : kDosErrDiskFull;
    }
    stream->filled = 0;
    if (written) return true;
    stream->failed = true;
    return false;
}

// Leaves the stream idle with the handle where the stream stands; false when
// pending output could not be written.
bool settle(FILE* stream) {
    take_back(stream);
    bool written = true;
    if (stream->direction == FILE::Direction::kWriting) {
        written = flush_pending(stream);
    } else if (stream->direction == FILE::Direction::kReading && stream->next < stream->filled) {
        int32_t position = 0;
        dos_seek(stream->handle, -static_cast<int32_t>(stream->filled - stream->next), kSeekCur, &position);
    }
    stream->next = stream->filled = 0;
    stream->pushed = kEof;
    stream->direction = FILE::Direction::kIdle;
    return written;
}

bool begin_reading(FILE* stream) {
    if (!stream->can_read) {
        stream->failed = true;
        return false;
    }
    if (stream->direction == FILE::Direction::kWriting && !settle(stream)) return false;
    stream->direction = FILE::Direction::kReading;
    return true;
}

bool begin_writing(FILE* stream) {
    if (!stream->can_write) {
        stream->failed = true;
        return false;
    }
    if (stream->direction == FILE::Direction::kReading) settle(stream);
    stream->direction = FILE::Direction::kWriting;
    return true;
}

// Makes sure a byte read ahead is waiting at buffer[next].
Fill fill(FILE* stream) {
    if (stream->next < stream->filled) return Fill::kData;
    unsigned done = 0;
    unsigned error = dos_read(stream->handle, stream->buffer, static_cast<unsigned>(stream->capacity), &done);
    stream->next = 0;
    stream->filled = done;
    if (error != 0) {
        stream->failed = true;
        return Fill::kError;
    }
    return done > 0 ? Fill::kData : Fill::kEnd;
}

// The next character as the program sees it: in text mode CR LF is "\n" (a
// lone LF is one already, a lone CR stays), and a Ctrl-Z ends the file.
int get_char(FILE* stream) {
    if (stream->pushed != kEof) return std::exchange(stream->pushed, kEof);
    if (!begin_reading(stream)) return kEof;
    if (stream->ended) {
        stream->front.at_end = true;
        return kEof;
    }
    Fill state = fill(stream);
    if (state != Fill::kData) {
        if (state == Fill::kEnd) stream->front.at_end = true;
        return kEof;
    }
    int c = static_cast<unsigned char>(stream->buffer[stream->next++]);
    if (!stream->text) return c;
    if (c == kCtrlZ) {
        --stream->next;  // the handle stays at the Ctrl-Z for ftell and for writing
        stream->ended = true;
        stream->front.at_end = true;
        return kEof;
    }
    // The LF of a CR LF may be the first byte of the next buffer.
    if (c == '\r' && fill(stream) == Fill::kData && stream->buffer[stream->next] == '\n') {
        ++stream->next;
        return '\n';
    }
    return c;
}

bool put_raw(FILE* stream, char byte) {
    stream->buffer[stream->filled++] = byte;
    return stream->filled < stream->capacity || flush_pending(stream);
}

// One character as the program writes it: "\n" is CR LF in text mode.
bool put_char(FILE* stream, char c) {
    if (stream->text && c == '\n' && !put_raw(stream, '\r')) return false;
    if (!put_raw(stream, c)) return false;
    return c != '\n' || stream->buffering != kIoLineBuffering || flush_pending(stream);
}

size_t write_bytes(FILE* stream, const char* bytes, size_t count) {
    if (!begin_writing(stream)) return 0;
    size_t written = 0;
    while (written < count && put_char(stream, bytes[written])) ++written;
    return written;
}

// The stream's position: the handle's, less what was read ahead and not yet
// taken, plus what waits to be written.
int32_t tell(FILE* stream) {
    take_back(stream);
    if (stream->handle < 0) return -1;
    if (stream->append && stream->direction == FILE::Direction::kWriting && !flush_pending(stream)) return -1;
    int32_t position = 0;
    if (dos_seek(stream->handle, 0, kSeekCur, &position) != 0) return -1;
    if (stream->direction == FILE::Direction::kReading) {
        position -= static_cast<int32_t>(stream->filled - stream->next);
        if (stream->pushed != kEof && position > 0) --position;
    } else if (stream->direction == FILE::Direction::kWriting) {
        position += static_cast<int32_t>(stream->filled);
    }
    return position;
}

// Flushes and closes; the stream itself stays for the caller to drop.
bool close_stream(FILE* stream) {
    take_back(stream);
    bool closed = flush_pending(stream);
    if (stream->handle >= 0 && dos_close(stream->handle) != 0) closed = false;
    stream->handle = -1;
    stream->can_read = stream->can_write = false;
    stream->direction = FILE::Direction::kIdle;
    return closed;
}

}  // namespace

}  // namespace crt

namespace pc {

Runtime::Impl::Impl() {
    standard_output.handle = 1;
    standard_output.can_write = true;
    crt::make_unbuffered(&standard_output);
}

Runtime::Runtime() : m_impl(std::make_unique<Impl>()) {}

Runtime::~Runtime() = default;

void Runtime::close_all_streams() {
    machine().dos().process_ending();
    for (auto& stream : m_impl->streams) crt::close_stream(stream.get());
    m_impl->streams.clear();
    crt::flush_pending(&m_impl->standard_output);
}

bool Runtime::add_at_exit(void (*function)()) {
    if (m_impl->at_exit.size() == Impl::kAtExitSlots) return false;
    m_impl->at_exit.push_back(function);
    return true;
}

void Runtime::run_at_exit() {
    while (!m_impl->at_exit.empty()) {
        void (*function)() = m_impl->at_exit.back();
        m_impl->at_exit.pop_back();
        function();
    }
}

}  // namespace pc

namespace crt {

FILE* standard_output() {
    return &runtime().standard_output;
}

FILE* fopen(const char* path, const char* mode) {
    enter();
    char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
    bool update = false;
    bool text = true;
    for (const char* flag = mode + 1; *flag != '\0'; ++flag) {
        switch (*flag) {
            case '+': update = true; break;
            case 't': text = true; break;
            case 'b': text = false; break;
            default: return nullptr;
        }
    }

    int handle = -1;
    unsigned error;
    if (kind == 'w') {
        error = dos_creat(path, &handle);
    } else {
        uint8_t access = update ? kOpenReadWrite : (kind == 'r' ? kOpenRead : kOpenWrite);
        error = dos_open(path, access, &handle);
        // A file another process creates meanwhile is opened, never emptied:
        // nodes appending to one new log or comment.txt keep each other's
        // lines. A name that is there for create-new and not for open (a link
        // to nothing) stays so: after a few rounds the open's failure stands.
        for (int round = 0; kind == 'a' && error == kDosErrFileNotFound && round < kAppendCreateRounds;
             ++round) {
            error = dos_create_new(path, &handle);
            if (error == kDosErrFileExists) error = dos_open(path, access, &handle);
        }
    }
    if (error != 0) return nullptr;

    auto stream = std::make_unique<FILE>();
    stream->handle = handle;
    stream->can_read = kind == 'r' || update;
    stream->can_write = kind != 'r' || update;
    stream->append = kind == 'a';
    stream->text = text;
    stream->own_buffer.assign(kDefaultBufferSize, '\0');
    use_buffer(stream.get(), stream->own_buffer.data(), kDefaultBufferSize);
    int32_t position = 0;
    if (stream->append) dos_seek(handle, 0, kSeekEnd, &position);
    return runtime().streams.emplace_back(std::move(stream)).get();
}

int fclose(FILE* stream) {
    enter(stream);
    if (stream == nullptr) return kEof;
    bool closed = close_stream(stream);
    auto& streams = runtime().streams;
    std::erase_if(streams, [stream](const std::unique_ptr<FILE>& open) { return open.get() == stream; });
    return closed ? 0 : kEof;
}

int fflush(FILE* stream) {
    enter(stream);
    if (stream == nullptr) {
        int result = fflush(standard_output());
        for (auto& open : runtime().streams)
            if (fflush(open.get()) != 0) result = kEof;
        return result;
    }
    if (stream->direction == FILE::Direction::kWriting) return flush_pending(stream) ? 0 : kEof;
    if (stream->direction == FILE::Direction::kReading) settle(stream);
    return 0;
}

int setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
    enter(stream);
    if (stream == nullptr) return kEof;
    if (mode != kIoNoBuffering && ((mode != kIoFullBuffering && mode != kIoLineBuffering) || size == 0))
        return kEof;
    if (!settle(stream)) return kEof;
    if (mode == kIoNoBuffering) {
        make_unbuffered(stream);
        return 0;
    }
    if (buffer == nullptr) {
        stream->own_buffer.assign(size, '\0');
        buffer = stream->own_buffer.data();
    } else {
        stream->own_buffer = {};
    }
    use_buffer(stream, buffer, size);
    stream->buffering = mode;
    return 0;
}

namespace library {

int refill_getc(FILE* stream) {
    if (stream == nullptr) return kEof;
    take_back(stream);
    int c = get_char(stream);
    open_window(stream);
    return c;
}

}  // namespace library

int ungetc(int c, FILE* stream) {
    enter(stream);
    if (stream == nullptr || c == kEof || stream->pushed != kEof || !begin_reading(stream)) return kEof;
    stream->pushed = static_cast<unsigned char>(c);
    stream->front.at_end = false;
    return stream->pushed;
}

char* fgets(char* buffer, int size, FILE* stream) {
    enter(stream);
    if (stream == nullptr || size <= 0) return nullptr;
    int length = 0;
    while (length < size - 1) {
        int c = get_char(stream);
        if (c == kEof) break;
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (length == 0 && size > 1) return nullptr;
    buffer[length] = '\0';
    return buffer;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    enter(stream);
    if (stream == nullptr || size == 0) return 0;
    size_t total = size * std::min(count, std::numeric_limits<size_t>::max() / size);
    auto* bytes = static_cast<char*>(buffer);
    size_t got = 0;
    for (int c; got < total && (c = get_char(stream)) != kEof; ++got) bytes[got] = static_cast<char>(c);
    return got / size;
}

int fputc(int c, FILE* stream) {
    enter(stream);
    char byte = static_cast<char>(c);
    if (stream == nullptr || write_bytes(stream, &byte, 1) != 1) return kEof;
    return static_cast<unsigned char>(byte);
}

int fputs(const char* text, FILE* stream) {
    enter(stream);
    if (stream == nullptr) return kEof;
    size_t length = std::strlen(text);
    return write_bytes(stream, text, length) == length ? 0 : kEof;
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    enter(stream);
    if (stream == nullptr || size == 0) return 0;
    size_t total = size * std::min(count, std::numeric_limits<size_t>::max() / size);
    return write_bytes(stream, static_cast<const char*>(buffer), total) / size;
}

int fseek(FILE* stream, int32_t offset, int origin) {
    enter(stream);
    if (stream == nullptr || stream->handle < 0 || origin < kSeekSet || origin > kSeekEnd) return -1;
    int64_t target = offset;
    if (origin == kSeekCur) {
        int32_t here = tell(stream);
        if (here < 0) return -1;
        target += here;
        if (target < 0 || target > std::numeric_limits<int32_t>::max()) return -1;
    }
    if (!settle(stream)) return -1;
    int32_t position = 0;
    if (dos_seek(stream->handle, static_cast<int32_t>(target), origin == kSeekCur ? kSeekSet : origin,
                 &position) != 0)
        return -1;
    stream->front.at_end = false;
    stream->ended = false;
    return 0;
}

int32_t ftell(FILE* stream) {
    enter(stream);
    return stream == nullptr ? -1 : tell(stream);
}

void rewind(FILE* stream) {
    if (stream == nullptr) return;
    fseek(stream, 0, kSeekSet);
    stream->failed = false;
}

int fileno(FILE* stream) {
    enter(stream);
    return stream == nullptr ? -1 : stream->handle;
}

unsigned doserrno() {
    return runtime().dos_error;
}

int ferror(FILE* stream) {
    enter(stream);
    return stream != nullptr && stream->failed ? 1 : 0;
}

}  // namespace crt
