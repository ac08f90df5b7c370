// Reading comment.txt while nodes append to it: its length is taken under the
// lock the door's appends take, so the text read ends where a whole append
// ends, and the file streams through in pieces from there (piece_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/unique_fd.h"

namespace monitor::comments {

struct ReadOptions {
    // Small enough that a piece, its marks and what it becomes stay in the
    // processor's cache.
    size_t piece_bytes = size_t{64} * 1024;
    // How long another program may hold the lock before the file is read
    // without it, up to its last whole line.
    int64_t lock_wait_ms = 10'000;
    // Called after each piece is handed on (tests append to the file there).
    std::function<void()> after_piece;
    // A regular file of at least split_from bytes is read in ranges of
    // range_bytes by two threads where there are two processors (0: never).
    int64_t split_from = int64_t{4} * 1024 * 1024;
    size_t range_bytes = size_t{128} * 1024;
};

struct ReadResult {
    enum class Outcome { kRead, kMissing, kUnreadable };
    Outcome outcome = Outcome::kRead;
    std::string error;      // what the system said, when not read
    std::string lock_note;  // why the lock was not had, when it was not
    int64_t bytes = 0;      // handed on
};

// Hands the file's bytes to `take` in order (until it answers false), up to
// the end of the last append that was whole when the reading began; what
// nodes append meanwhile waits for the next reading. A named file must be a
// regular one (a directory, a named pipe or a device is kUnreadable, and is
// never opened); "-" reads standard input, which may also be a pipe, a
// socket or a terminal, read to its end without a lock. An error while
// reading ends the reading with kUnreadable, after the bytes read until then.
// Each piece is followed by kPadding readable bytes (byte_marks.h), so that the
// parser marks it where it lies.
// The file opened as read_comment_file opens it, its length taken; false
// with *result saying why when it is not to be read.
struct OpenedFile {
    pc::UniqueFd owned;
    int fd = -1;
    bool regular = false;
    int64_t end = 0;  // where the reading ends, in a regular file
};
bool open_comment_file(const std::string& path, const ReadOptions& options, OpenedFile* opened,
                       ReadResult* result);

using PieceTaker = std::function<bool(std::string_view piece)>;
ReadResult read_comment_file(const std::string& path, const PieceTaker& take,
                             const ReadOptions& options = {});
// The same for a file open_comment_file opened, into *result.
void read_opened_file(const OpenedFile& opened, const PieceTaker& take, const ReadOptions& options,
                      ReadResult* result);

}  // namespace monitor::comments
