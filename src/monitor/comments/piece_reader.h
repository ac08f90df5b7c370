// The pieces of comment.txt, each read, marked and its line ends found
// (byte_marks.h) in one go, into the same buffer each time: a piece of 64 KiB
// and its line ends stay in the processor's cache from the kernel's copy to
// the parser. (A thread of its own that read ahead was slower: the pieces
// then cross from one processor's cache to another's, and each wait for the
// other thread costs a wake-up.)
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "monitor/comments/byte_marks.h"

namespace monitor::comments {

class PieceReader {
public:
    // A regular file is read from its start up to `end`; anything else (a
    // pipe, a terminal) to its end. Pieces hold at most piece_bytes.
    PieceReader(int fd, bool regular, off_t end, size_t piece_bytes);

    // The next piece with its line ends, valid until the next call; an
    // empty one at the end, when error() says what ended it (0: the end of
    // what is read, or a file cut shorter meanwhile).
    MarkedText next();
    int error() const { return m_error; }

private:
    int m_fd;
    bool m_regular;
    off_t m_end;
    off_t m_offset = 0;
    size_t m_piece_bytes;
    int m_error = 0;
    // Room for the zeros after the last bytes, which make its chunk whole.
    std::unique_ptr<char[]> m_bytes;
    std::vector<ByteMarks> m_marks;
    // Room for a line end in 16 bytes: a piece with more (blank lines)
    // leaves them to the parser. Left as it is until used, so that memory
    // untouched is not taken.
    std::unique_ptr<LineEnd[]> m_ends;
    size_t m_end_room;
};

}  // namespace monitor::comments
