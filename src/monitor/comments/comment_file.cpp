// comment.txt read under the door's own lock, without holding it while the
// text streams out (a reader piped into a pager must never keep a node from
// logging its caller's comment).
#include "monitor/comments/comment_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "host/descriptors.h"
#include "monitor/comments/piece_reader.h"
#include "pc/unique_fd.h"

namespace monitor::comments {

namespace {

// The range every append to the log locks (the C runtime's append stream,
// through the DOS kernel's locks): the whole of a DOS file.
constexpr off_t kLockedRange = 0x7FFFFFFF;

// The file's length with a shared lock on the door's range held for the
// moment it is read: no append is then half written. False, with *why, when
// the lock cannot be had: another program holds it past the wait, or the
// file system has no such locks.
bool length_under_lock(int fd, int64_t wait_ms, off_t* length, std::string* why) {
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = kLockedRange;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // One attempt at a time, as the door's own retry makes them, so a program
    // that keeps the lock costs a bounded wait.
    while (fcntl(fd, F_OFD_SETLK, &range) != 0) {
        int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EACCES) {
            *why = "the file cannot be locked (" + host::error_text(error) + ")";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *why = "another program has kept it locked for " + std::to_string(wait_ms / 1000) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    struct stat info {};
    bool measured = fstat(fd, &info) == 0;
    range.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &range);
    *length = measured ? info.st_size : 0;
    if (!measured) *why = "its length cannot be read (" + host::error_text(errno) + ")";
    return measured;
}

// Without the lock, the text ends at the last line end: a line after it may
// be an append in progress.
off_t last_line_end(int fd, off_t length) {
    std::vector<char> piece(4096);
    off_t end = length;
    while (end > 0) {
        off_t start = end > static_cast<off_t>(piece.size()) ? end - static_cast<off_t>(piece.size()) : 0;
        ssize_t got = pread(fd, piece.data(), static_cast<size_t>(end - start), start);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return 0;
        }
        for (ssize_t i = got; i > 0; --i)
            if (piece[static_cast<size_t>(i - 1)] == '\n') return start + i;
        end = start;
    }
    return 0;
}

// Standard input may be a file, a pipe, a socket or a terminal: each ends.
// A device such as /dev/zero or /dev/urandom never does.
bool readable_as_input(int fd, mode_t mode) {
    if (S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode)) return true;
    return S_ISCHR(mode) && isatty(fd);
}

// Why a file of this kind is not read.
std::string not_a_file(mode_t mode, bool standard_input) {
    if (S_ISDIR(mode)) return host::error_text(EISDIR);
    const char* kind = S_ISCHR(mode)    ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISFIFO(mode) ? "a named pipe"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "not a file";
    return std::string(kind) + (standard_input ? ", not a file or a pipe" : ", not a regular file");
}

}  // namespace

bool open_comment_file(const std::string& path, const ReadOptions& options, OpenedFile* opened,
                       ReadResult* result) {
    auto refuse = [result](const std::string& why) {
        result->outcome = ReadResult::Outcome::kUnreadable;
        result->error = why;
        return false;
    };
    auto failed = [&](int error) {
        refuse(host::error_text(error));
        if (error == ENOENT) result->outcome = ReadResult::Outcome::kMissing;
        return false;
    };
    int fd = STDIN_FILENO;
    struct stat info {};
    if (path != "-") {
        // Looked at before it is opened: a device is never opened at all (a
        // serial line or a tape acts on an open), and a named pipe would keep
        // the open waiting for a writer.
        if (::stat(path.c_str(), &info) != 0) return failed(errno);
        if (!S_ISREG(info.st_mode)) return refuse(not_a_file(info.st_mode, false));
        // Without blocking, should a pipe have taken its place meanwhile.
        opened->owned.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!opened->owned) return failed(errno);
        fd = opened->owned.get();
    }
    if (fstat(fd, &info) != 0) return failed(errno);
    if (path != "-" ? !S_ISREG(info.st_mode) : !readable_as_input(fd, info.st_mode))
        return refuse(not_a_file(info.st_mode, path == "-"));

    opened->fd = fd;
    opened->regular = S_ISREG(info.st_mode);
    off_t end = 0;
    if (opened->regular && !length_under_lock(fd, options.lock_wait_ms, &end, &result->lock_note))
        end = last_line_end(fd, info.st_size);
    opened->end = end;
    return true;
}

void read_opened_file(const OpenedFile& opened, const PieceTaker& take, const ReadOptions& options,
                      ReadResult* result) {
    PieceReader reader(opened.fd, opened.regular, static_cast<off_t>(opened.end), options.piece_bytes);
    for (;;) {
        std::string_view piece = reader.next();
        if (piece.empty()) break;
        result->bytes += static_cast<int64_t>(piece.size());
        if (!take(piece)) break;
        if (options.after_piece) options.after_piece();
    }
    if (reader.error() != 0) {
        result->outcome = ReadResult::Outcome::kUnreadable;
        result->error = host::error_text(reader.error());
    }
}

ReadResult read_comment_file(const std::string& path, const PieceTaker& take, const ReadOptions& options) {
    ReadResult result;
    OpenedFile opened;
    if (open_comment_file(path, options, &opened, &result)) read_opened_file(opened, take, options, &result);
    return result;
}

}  // namespace monitor::comments
