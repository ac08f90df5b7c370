// A descriptor that closes when its owner goes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace pc::host {

// Has one owner per descriptor: moving leaves -1 behind, which means empty and is not closed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // The source is emptied first, then the descriptor held here is closed and replaced.
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it; that is now the caller's job.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        // The old descriptor is closed first, so fd must not be the one already held.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// strerror(err) as it reads inside a message: "connection refused".
inline std::string error_text(int err) {
    std::string text = std::strerror(err);
    // Two leading capitals are taken for an abbreviation and kept.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace pc::host
