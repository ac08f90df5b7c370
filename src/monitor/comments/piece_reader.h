// The pieces of comment.txt, each read, marked and its line ends found
// (byte_marks.h) ahead of the one being parsed: on a thread of its own for a
// regular file, so that the kernel's copy and the marks cost the parser no
// time; in turn for a pipe or a terminal, whose read may wait for good (a
// thread left waiting there could not be ended).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor/comments/byte_marks.h"

namespace monitor::comments {

class PieceReader {
public:
    // A regular file is read from its start up to `end`; anything else to
    // its end. Pieces hold at most piece_bytes.
    PieceReader(int fd, bool regular, off_t end, size_t piece_bytes);
    ~PieceReader();
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // The next piece with its marks and line ends, valid until the next
    // call; an empty one at the end, when error() says what ended it (0: the
    // end of what is read, or a file cut shorter meanwhile).
    MarkedText next();
    int error() const { return m_error; }

private:
    // So many pieces are read ahead; either side, once it waits, waits for
    // half of them, so that the two threads seldom wake each other.
    static constexpr size_t kPieces = 4;

    struct Slot {
        std::unique_ptr<char[]> bytes;
        // Room for a line end in 16 bytes: a piece with more (blank lines)
        // leaves them to the parser.
        std::unique_ptr<LineEnd[]> ends;
        size_t end_room = 0;
        size_t size = 0;
        size_t end_count = 0;
        bool all_ends = false;
        MarkedText text() const;
    };

    // Reads the next piece into the slot; false at the end or on an error.
    bool read_into(Slot& slot);
    void read_ahead();

    int m_fd;
    bool m_regular;
    off_t m_end;
    off_t m_offset = 0;
    size_t m_piece_bytes;
    std::vector<Slot> m_slots;
    std::vector<ByteMarks> m_marks;  // of the piece being read
    int m_error = 0;

    // Shared with the reading thread, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_room;  // the reading thread waits for free slots
    std::condition_variable m_read;  // the parser waits for pieces
    size_t m_filled = 0;             // pieces read, in all
    size_t m_taken = 0;              // pieces the parser is done with
    bool m_taking = false;           // the parser holds slot m_taken
    bool m_done = false;             // nothing more will be read
    bool m_stop = false;             // the parser reads no more
    bool m_reader_waits = false;
    bool m_parser_waits = false;
    std::thread m_thread;
};

}  // namespace monitor::comments
