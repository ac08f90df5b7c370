// Descriptor helpers for the host: the owned descriptor, a whole write, whether two descriptors reach
// one place, and error texts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "pc/unique_fd.h"

namespace host {

// Writes all of text to a blocking descriptor (a report on standard error, a
// note on the terminal), going on after a signal; gives up on an error.
inline void write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Whether two descriptors reach the same place: the same terminal (or other
// device), or the same socket, pipe or file. So standard error is known to
// be the caller's line by what it is, whatever the wiring is called.
inline bool same_channel(int a, int b) {
    struct stat first {};
    struct stat second {};
    if (a < 0 || b < 0 || ::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
    if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// strerror(err) as it reads inside a message: "connection refused".
inline std::string error_text(int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace host
