// A piece read into a buffer with its padding.
#include "monitor/comments/piece_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "monitor/comments/byte_marks.h"

namespace monitor::comments {

PieceReader::PieceReader(int fd, bool regular, off_t end, size_t piece_bytes)
    : m_fd(fd),
      m_regular(regular),
      m_end(end),
      m_piece_bytes(std::max(piece_bytes, size_t{1})),
      // Zeros from the start, so the padding is never read unwritten.
      m_bytes(new char[m_piece_bytes + kPadding]()) {}

std::string_view PieceReader::next() {
    size_t want = m_piece_bytes;
    if (m_regular && static_cast<off_t>(want) > m_end - m_offset)
        want = static_cast<size_t>(m_end - m_offset);
    if (want == 0) return {};
    ssize_t got;
    do {
        got = m_regular ? ::pread(m_fd, m_bytes.get(), want, m_offset) : ::read(m_fd, m_bytes.get(), want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0) m_error = errno;
        return {};  // an error, or the end (a file cut shorter meanwhile ends there)
    }
    m_offset += got;
    return {m_bytes.get(), static_cast<size_t>(got)};
}

}  // namespace monitor::comments
