// A piece read, the zeros after it, its marks, then its line ends.
#include "monitor/comments/piece_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace monitor::comments {

PieceReader::PieceReader(int fd, bool regular, off_t end, size_t piece_bytes)
    : m_fd(fd),
      m_regular(regular),
      m_end(end),
      // At most a gibibyte, so that a place in a piece fits a line end's 32 bits.
      m_piece_bytes(std::clamp(piece_bytes, size_t{1}, size_t{1} << 30)),
      m_bytes(new char[m_piece_bytes + kMarkedChunk]),
      m_marks(m_piece_bytes / kMarkedChunk + 1),
      m_ends(new LineEnd[m_piece_bytes / 16 + 1]),
      m_end_room(m_piece_bytes / 16 + 1) {}

MarkedText PieceReader::next() {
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
    auto size = static_cast<size_t>(got);
    m_offset += got;
    std::memset(m_bytes.get() + size, 0, kMarkedChunk);
    mark_chunks(m_bytes.get(), (size + kMarkedChunk - 1) / kMarkedChunk, m_marks.data());
    MarkedText text{std::string_view(m_bytes.get(), size), m_marks.data()};
    LineEnds finder(size, m_marks.data(), 0);
    size_t count = finder.next(m_ends.get(), m_end_room);
    LineEnd more{};
    if (count < m_end_room || finder.next(&more, 1) == 0) {
        text.ends = m_ends.get();
        text.end_count = count;
    }
    return text;
}

}  // namespace monitor::comments
