// comment.txt's pieces as the reader hands them on: the whole file in order
// and no more than asked for, each with its padding readable after it.
#include "monitor/comments/piece_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "monitor/comments/byte_marks.h"
#include "pc/unique_fd.h"
#include "support/test_host.h"

namespace monitor::comments {
namespace {

using quillo_test::ScratchDirectory;

struct Read {
    std::string bytes;
    std::vector<size_t> pieces;  // the size of each
    size_t padding_read = 0;     // bytes read past the pieces, which must be readable
};

Read read_all(int fd, bool regular, off_t end, size_t piece_bytes, size_t most_pieces = SIZE_MAX) {
    Read read;
    PieceReader reader(fd, regular, end, piece_bytes);
    for (size_t taken = 0; taken < most_pieces; ++taken) {
        std::string_view piece = reader.next();
        if (piece.empty()) break;
        read.bytes += piece;
        read.pieces.push_back(piece.size());
        // The sanitizer build tells a read past the buffer.
        for (size_t at = 0; at < kPadding; ++at) read.padding_read += piece.data()[piece.size() + at] == 1;
    }
    EXPECT_EQ(reader.error(), 0);
    return read;
}

std::string some_text(size_t size) {
    std::string text;
    for (size_t line = 0; text.size() < size; ++line)
        text +=
            line % 7 == 3 ? "caf\x82 \"quoted\"\r\n" : "line " + std::to_string(line) + " of some text\r\n";
    text.resize(size);
    return text;
}

TEST(PieceReader, AFileIsReadInOrderUpToWhereItWasToEnd) {
    ScratchDirectory dir;
    const std::string text = some_text(300'000);
    dir.write_file("comment.txt", text);
    pc::UniqueFd fd(::open((dir.path() + "/comment.txt").c_str(), O_RDONLY));
    for (size_t piece : {size_t{65536}, size_t{1000}, size_t{7}}) {
        Read read = read_all(fd.get(), true, static_cast<off_t>(text.size()), piece);
        EXPECT_EQ(read.bytes, text) << "pieces of " << piece;
        for (size_t size : read.pieces) EXPECT_LE(size, piece);
    }
    // What is appended after the length was taken waits for the next reading.
    Read short_of = read_all(fd.get(), true, 123'457, 65536);
    EXPECT_EQ(short_of.bytes, text.substr(0, 123'457));
}

TEST(PieceReader, APipeIsReadToItsEnd) {
    const std::string text = some_text(100'000);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pc::UniqueFd reading(ends[0]);
    std::thread writer([&] {
        for (size_t at = 0; at < text.size(); at += 999)
            ASSERT_GT(::write(ends[1], text.data() + at, std::min<size_t>(999, text.size() - at)), 0);
        ::close(ends[1]);
    });
    Read read = read_all(reading.get(), false, 0, 65536);
    writer.join();
    EXPECT_EQ(read.bytes, text);
}

// A parser that stops early (its output gone) reads no more.
TEST(PieceReader, AReadingStoppedEarlyReadsNoMore) {
    ScratchDirectory dir;
    const std::string text = some_text(2'000'000);
    dir.write_file("comment.txt", text);
    pc::UniqueFd fd(::open((dir.path() + "/comment.txt").c_str(), O_RDONLY));
    Read read = read_all(fd.get(), true, static_cast<off_t>(text.size()), 4096, 3);
    EXPECT_EQ(read.bytes, text.substr(0, size_t{3} * 4096));
}

}  // namespace
}  // namespace monitor::comments
