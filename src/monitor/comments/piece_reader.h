// The pieces of comment.txt, each read into the same buffer, with room past
// its end for the parser to mark it where it lies (byte_marks.h): a piece of
// 64 KiB stays in the processor's cache from the kernel's copy to the output.
// (A thread of its own that read ahead was slower: the pieces then cross from
// one processor's cache to another's, and each wait for the other thread
// costs a wake-up.)
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace monitor::comments {

class PieceReader {
public:
    // A regular file is read from its start up to `end`; anything else (a
    // pipe, a terminal) to its end. Pieces hold at most piece_bytes.
    PieceReader(int fd, bool regular, off_t end, size_t piece_bytes);

    // The next piece, followed by kPadding readable bytes (byte_marks.h) and
    // valid until the next call; an empty one at the end, when error() says
    // what ended it (0: the end of what is read, or a file cut shorter
    // meanwhile).
    std::string_view next();
    int error() const { return m_error; }

private:
    int m_fd;
    bool m_regular;
    off_t m_end;
    off_t m_offset = 0;
    size_t m_piece_bytes;
    int m_error = 0;
    std::unique_ptr<char[]> m_bytes;
};

}  // namespace monitor::comments
