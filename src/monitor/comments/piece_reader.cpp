// A ring of pieces between the reading thread and the parser, each side
// waking the other only when half the ring is free or full.
#include "monitor/comments/piece_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace monitor::comments {

PieceReader::PieceReader(int fd, bool regular, off_t end, size_t piece_bytes)
    : m_fd(fd), m_regular(regular), m_end(end), m_piece_bytes(piece_bytes > 0 ? piece_bytes : 1) {
    m_slots.resize(regular ? kPieces : 1);
    for (Slot& slot : m_slots) {
        // Room for the zeros after the last bytes, which make its chunk
        // whole. Left as they are until used, so that memory untouched is
        // not taken.
        slot.bytes.reset(new char[m_piece_bytes + kMarkedChunk]);
        slot.end_room = m_piece_bytes / 16 + 1;
        slot.ends.reset(new LineEnd[slot.end_room]);
    }
    m_marks.resize(m_piece_bytes / kMarkedChunk + 1);
    if (regular) m_thread = std::thread([this] { read_ahead(); });
}

PieceReader::~PieceReader() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_room.notify_one();
    m_thread.join();
}

bool PieceReader::read_into(Slot& slot) {
    size_t want = m_piece_bytes;
    if (m_regular && static_cast<off_t>(want) > m_end - m_offset)
        want = static_cast<size_t>(m_end - m_offset);
    if (want == 0) return false;
    ssize_t got;
    do {
        got = m_regular ? ::pread(m_fd, slot.bytes.get(), want, m_offset)
                        : ::read(m_fd, slot.bytes.get(), want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0) m_error = errno;
        return false;  // an error, or the end (a file cut shorter meanwhile ends there)
    }
    slot.size = static_cast<size_t>(got);
    m_offset += got;
    std::memset(slot.bytes.get() + slot.size, 0, kMarkedChunk);
    mark_chunks(slot.bytes.get(), (slot.size + kMarkedChunk - 1) / kMarkedChunk, m_marks.data());
    LineEnds finder(slot.size, m_marks.data(), 0);
    slot.end_count = finder.next(slot.ends.get(), slot.end_room);
    LineEnd more{};
    slot.all_ends = slot.end_count < slot.end_room || finder.next(&more, 1) == 0;
    return true;
}

MarkedText PieceReader::Slot::text() const {
    MarkedText text{std::string_view(bytes.get(), size)};
    if (all_ends) {
        text.ends = ends.get();
        text.end_count = end_count;
    }
    return text;
}

void PieceReader::read_ahead() {
    for (;;) {
        size_t slot = 0;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_filled - m_taken == kPieces && !m_stop) {
                m_reader_waits = true;
                m_room.wait(hold, [this] { return m_stop || m_filled - m_taken <= kPieces / 2; });
                m_reader_waits = false;
            }
            if (m_stop) return;
            slot = m_filled % kPieces;
        }
        bool read = read_into(m_slots[slot]);
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (read) ++m_filled;
            m_done = !read;
            wake = m_parser_waits && (m_done || m_filled - m_taken >= kPieces / 2);
        }
        if (wake) m_read.notify_one();
        if (!read) return;
    }
}

MarkedText PieceReader::next() {
    if (!m_regular) {
        Slot& slot = m_slots[0];
        if (!read_into(slot)) return {};
        return slot.text();
    }
    if (m_taking) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_taken;
            m_taking = false;
            wake = m_reader_waits && m_filled - m_taken <= kPieces / 2;
        }
        if (wake) m_room.notify_one();
    }
    size_t slot = 0;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_filled == m_taken && !m_done) {
            m_parser_waits = true;
            m_read.wait(hold, [this] { return m_done || m_filled - m_taken >= kPieces / 2; });
            m_parser_waits = false;
        }
        if (m_filled == m_taken) return {};
        slot = m_taken % kPieces;
        m_taking = true;
    }
    return m_slots[slot].text();
}

}  // namespace monitor::comments
