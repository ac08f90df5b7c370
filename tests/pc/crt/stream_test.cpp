// The runtime's streams: text and untranslated modes, buffering across
// buffer boundaries, append, positioning, and the flush at exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "support/crt_streams.h"
#include "support/test_host.h"

namespace {

using quillo_test::drain;
using quillo_test::ProcessExit;
using quillo_test::ScratchDirectory;
using quillo_test::TestMachine;

struct ReadCase {
    const char* name;
    std::string bytes;
    const char* mode;
    // A size of 1 selects an unbuffered stream; larger sizes are passed to setvbuf.
    size_t buffer_size;  // 0: the default buffer
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

class CrtRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CrtRead, TranslatesLineEndsAndStopsAtCtrlZ) {
    const ReadCase& read = GetParam();
    ScratchDirectory dir;
    dir.write_file("in.txt", read.bytes);
    TestMachine pc;
    // The file was written as in.txt, so opening it also shows that names match whatever their
    // case.
    crt::FILE* in = crt::fopen("IN.TXT", read.mode);
    ASSERT_NE(in, nullptr);
    // The buffer is chosen before the first read, while the stream holds no data yet.
    if (read.buffer_size == 1) {
        ASSERT_EQ(crt::setvbuf(in, nullptr, crt::kIoNoBuffering, 0), 0);
    } else if (read.buffer_size > 0) {
        ASSERT_EQ(crt::setvbuf(in, nullptr, crt::kIoFullBuffering, read.buffer_size), 0);
    }
    EXPECT_EQ(drain(in), read.expected);
    // The end of the input, whether real or a Ctrl-Z, must set the end mark and not the error
    // mark.
    EXPECT_TRUE(crt::feof(in));
    EXPECT_FALSE(crt::ferror(in));
    crt::fclose(in);
}

// After 511 characters the CR is byte 512 and the LF byte 513, so a 512-byte buffer ends between
// them.
const std::string k511(511, 'x');

// With a buffer of 4, "abc\r\ndefg" is read as "abc\r" and then "\ndef". The CR cannot be judged
// until the next buffer is in: it is dropped before an LF and kept before anything else, as
// "abc\rdefg" shows. In "a\r\r\nb" only the CR right before the LF goes. The names become part of
// the test names, so they must be unique and contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrtRead,
    ::testing::Values(ReadCase{"CrLf", "one\r\ntwo\r\n", "r", 0, "one\ntwo\n"},
                      ReadCase{"LoneLf", "one\ntwo\n", "rt", 0, "one\ntwo\n"},
                      ReadCase{"LoneCr", "one\rtwo\r", "r", 0, "one\rtwo\r"},
                      ReadCase{"CrBeforeCrLf", "a\r\r\nb", "r", 0, "a\r\nb"},
                      ReadCase{"CtrlZEndsText", "end\x1amore\r\n", "r", 0, "end"},
                      ReadCase{"CrLfAcrossTheDefaultBuffer", k511 + "\r\ny", "r", 0, k511 + "\ny"},
                      ReadCase{"CrLfAcrossASmallBuffer", "abc\r\ndefg\r\n", "r", 4, "abc\ndefg\n"},
                      ReadCase{"CrAtTheEndOfASmallBuffer", "abc\rdefg", "r", 4, "abc\rdefg"},
                      ReadCase{"CrLfUnbuffered", "a\r\nb\rc", "r", 1, "a\nb\rc"},
                      ReadCase{"Untranslated", "a\r\nb\n\x1a\rc", "rb", 0, "a\r\nb\n\x1a\rc"},
                      ReadCase{"UntranslatedSmallBuffer", "a\r\nb\x1a", "rb", 2, "a\r\nb\x1a"}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST(CrtStreams, ReadsStayAtCtrlZUntilTheStreamIsMoved) {
    ScratchDirectory dir;
    dir.write_file("door.sys", "ab\x1a\r\ncd\r\n");
    TestMachine pc;
    crt::FILE* in = crt::fopen("door.sys", "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(drain(in), "ab");
    char line[16];
    EXPECT_EQ(crt::fgets(line, sizeof line, in), nullptr);
    EXPECT_EQ(crt::fgetc(in), crt::kEof);
    // The position stays on the Ctrl-Z at offset 2 and not behind it, which is why repeated reads
    // keep finding the end.
    EXPECT_EQ(crt::ftell(in), 2);
    crt::rewind(in);
    EXPECT_FALSE(crt::feof(in));
    EXPECT_EQ(drain(in), "ab");
    // Offset 3 is the byte after the Ctrl-Z, so the text behind it can be read once the stream is
    // placed there.
    ASSERT_EQ(crt::fseek(in, 3, crt::kSeekSet), 0);
    EXPECT_EQ(drain(in), "\ncd\n");
    crt::fclose(in);
}

struct WriteCase {
    const char* name;
    const char* mode;
    // Written with fputs, so it must not contain a zero byte.
    std::string text;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) {
    return out << c.name;
}

class CrtWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CrtWrite, StoresLineEndsAsTheModeSays) {
    const WriteCase& write = GetParam();
    ScratchDirectory dir;
    TestMachine pc;
    crt::FILE* out = crt::fopen("out.txt", write.mode);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(crt::fputs(write.text.c_str(), out), 0);
    // The file is compared only after the close, when the bytes still in the buffer have been
    // written.
    EXPECT_EQ(crt::fclose(out), 0);
    EXPECT_EQ(dir.read_file("out.txt"), write.expected);
}

// 600 characters on both sides of the line end make the text longer than a 512-byte buffer.
const std::string k600(600, 'y');

// Text mode puts a CR before each LF without looking at what precedes it, so "a\r\n" is stored as
// "a\r\r\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, CrtWrite,
    ::testing::Values(WriteCase{"Text", "w", "one\ntwo\n", "one\r\ntwo\r\n"},
                      WriteCase{"TextKeepsCr", "wt", "a\r\nb\r", "a\r\r\nb\r"},
                      WriteCase{"LongerThanTheBuffer", "w", k600 + "\n" + k600, k600 + "\r\n" + k600},
                      WriteCase{"Untranslated", "wb", "one\ntwo\r\n\x1a", "one\ntwo\r\n\x1a"}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.name); });

TEST(CrtStreams, FormattedOutputOfAnyLength) {
    ScratchDirectory dir;
    TestMachine pc;
    crt::FILE* out = crt::fopen("out.txt", "w");
    ASSERT_NE(out, nullptr);
    std::string name(300, 'n');
    // The result counts characters before translation: 1 + 1 + 8 + 2 + 8 + 1 + 1 = 22, although
    // the two line ends take 24 bytes in all in the file.
    EXPECT_EQ(crt::fprintf(out, "\n %s  %s \n", "12/22/26", "14:30:00"), 22);
    // 300 for the name, 1 for the bar, 3 for -99 and 1 for the line end make 305.
    EXPECT_EQ(crt::fprintf(out, "%s|%d\n", name.c_str(), -99), 305);
    crt::fclose(out);
    EXPECT_EQ(dir.read_file("out.txt"), "\r\n 12/22/26  14:30:00 \r\n" + name + "|-99\r\n");
}

TEST(CrtStreams, OpenModesCreateTruncateOrRefuse) {
    ScratchDirectory dir;
    dir.write_file("old.txt", "kept");
    // Creates the directory sub as well, which the test then tries to open as a file.
    dir.write_file("sub/x", "");
    TestMachine pc;
    EXPECT_EQ(crt::fopen("missing.txt", "r"), nullptr);
    EXPECT_EQ(crt::fopen("missing.txt", "r+"), nullptr);
    EXPECT_EQ(crt::fopen("sub", "r"), nullptr);
    EXPECT_EQ(crt::fopen("old.txt", "x"), nullptr);
    EXPECT_EQ(crt::fopen("old.txt", "rw"), nullptr);
    // Neither "r" nor "r+" may create the file it failed to find.
    EXPECT_FALSE(dir.exists("missing.txt"));

    crt::FILE* append = crt::fopen("OLD.TXT", "a");
    ASSERT_NE(append, nullptr);
    crt::fputs("+more", append);
    crt::fclose(append);
    EXPECT_EQ(dir.read_file("old.txt"), "kept+more");

    crt::FILE* fresh = crt::fopen("new.txt", "a");
    ASSERT_NE(fresh, nullptr);
    crt::fclose(fresh);
    EXPECT_TRUE(dir.exists("new.txt"));

    crt::FILE* truncate = crt::fopen("old.txt", "w");
    ASSERT_NE(truncate, nullptr);
    // Nothing was written, so it is the opening with "w" alone that empties the file.
    crt::fclose(truncate);
    EXPECT_EQ(dir.read_file("old.txt"), "");
}

TEST(CrtStreams, TwoAppendStreamsBothWriteAtTheEnd) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", "old\r\n");
    TestMachine pc;
    crt::FILE* first = crt::fopen("comment.txt", "a");
    crt::FILE* second = crt::fopen("COMMENT.TXT", "a+");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    crt::fputs("first\n", first);
    // Each flush puts its text into the file at once, so the order in the file is that of the
    // flushes. The second stream was opened when the file had 5 bytes; its text must still land
    // behind the 7 that the first one has added since.
    crt::fflush(first);
    crt::fputs("second\n", second);
    crt::fflush(second);
    // Moving an append stream does not move where it writes.
    ASSERT_EQ(crt::fseek(first, 0, crt::kSeekSet), 0);
    crt::fputs("third\n", first);
    crt::fclose(first);
    // The stream last wrote, and C requires a move or a flush before it may read.
    crt::rewind(second);
    EXPECT_EQ(drain(second), "old\nfirst\nsecond\nthird\n");
    crt::fclose(second);
    EXPECT_EQ(dir.read_file("comment.txt"), "old\r\nfirst\r\nsecond\r\nthird\r\n");
}

TEST(CrtStreams, FgetsCutsALongLineIntoPieces) {
    ScratchDirectory dir;
    dir.write_file("in.txt", "abcdefghij\r\nxy");
    TestMachine pc;
    crt::FILE* in = crt::fopen("in.txt", "r");
    ASSERT_NE(in, nullptr);
    // Room for four characters and the terminator, so ten letters come out as 4, 4 and 2.
    char line[5];
    // The line end counts as one character after translation, so "ij" and its line end fit in one
    // piece. The last piece ends with the file and has no line end.
    for (const char* piece : {"abcd", "efgh", "ij\n", "xy"}) {
        ASSERT_EQ(crt::fgets(line, sizeof line, in), line);
        EXPECT_STREQ(line, piece);
    }
    EXPECT_EQ(crt::fgets(line, sizeof line, in), nullptr);
    EXPECT_TRUE(crt::feof(in));
    crt::fclose(in);
}

TEST(CrtStreams, FreadAndFwriteCountWholeItems) {
    ScratchDirectory dir;
    TestMachine pc;
    crt::FILE* out = crt::fopen("rec.dat", "wb");
    ASSERT_NE(out, nullptr);
    const char records[] = "AAAABBBBCC";
    // The result counts items, not bytes: two items of 4 bytes.
    EXPECT_EQ(crt::fwrite(records, 4, 2, out), 2u);
    EXPECT_EQ(crt::fwrite(records + 8, 1, 2, out), 2u);
    crt::fclose(out);

    crt::FILE* in = crt::fopen("rec.dat", "rb");
    ASSERT_NE(in, nullptr);
    char back[12] = {};
    // Twelve bytes are asked for and ten are there. The two bytes of the short item are still
    // stored, but only the two whole items are counted.
    EXPECT_EQ(crt::fread(back, 4, 3, in), 2u);  // the last item is short
    EXPECT_EQ(std::string(back, 10), "AAAABBBBCC");
    EXPECT_TRUE(crt::feof(in));
    crt::fclose(in);
}

TEST(CrtStreams, SeekTellAndRewind) {
    ScratchDirectory dir;
    dir.write_file("digits", "0123456789");
    TestMachine pc;
    crt::FILE* in = crt::fopen("digits", "r+b");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(crt::fgetc(in), '0');
    EXPECT_EQ(crt::fgetc(in), '1');
    EXPECT_EQ(crt::ftell(in), 2);
    // The move counts from offset 2, where the caller stands, however far the buffer has read
    // ahead.
    ASSERT_EQ(crt::fseek(in, 3, crt::kSeekCur), 0);
    EXPECT_EQ(crt::ftell(in), 5);
    EXPECT_EQ(crt::fgetc(in), '5');
    // Pushing a character back also takes the position back from 6 to 5.
    EXPECT_EQ(crt::ungetc('5', in), '5');
    EXPECT_EQ(crt::ungetc('4', in), crt::kEof);  // one character only
    EXPECT_EQ(crt::ftell(in), 5);
    EXPECT_EQ(crt::fgetc(in), '5');

    // Writing where the stream stands after a read, then reading on.
    ASSERT_EQ(crt::fseek(in, 0, crt::kSeekCur), 0);
    EXPECT_EQ(crt::fputc('X', in), 'X');
    ASSERT_EQ(crt::fseek(in, 0, crt::kSeekCur), 0);
    EXPECT_EQ(crt::fgetc(in), '7');

    ASSERT_EQ(crt::fseek(in, -1, crt::kSeekEnd), 0);
    EXPECT_EQ(crt::fgetc(in), '9');
    EXPECT_EQ(crt::fgetc(in), crt::kEof);
    EXPECT_TRUE(crt::feof(in));
    // A target before the start of the file and an unknown origin are both refused.
    EXPECT_NE(crt::fseek(in, -1, crt::kSeekSet), 0);
    EXPECT_NE(crt::fseek(in, 0, 3), 0);
    // Clears the end mark that the read past the 9 had set.
    crt::rewind(in);
    EXPECT_FALSE(crt::feof(in));
    EXPECT_EQ(crt::fgetc(in), '0');
    crt::fclose(in);
    EXPECT_EQ(dir.read_file("digits"), "012345X789");
}

TEST(CrtStreams, WrongDirectionSetsTheErrorUntilRewind) {
    ScratchDirectory dir;
    dir.write_file("in.txt", "text");
    TestMachine pc;
    crt::FILE* in = crt::fopen("in.txt", "r");
    ASSERT_NE(in, nullptr);
    // The failed write must leave the stream usable: after the rewind the whole text can still be
    // read.
    EXPECT_EQ(crt::fputc('x', in), crt::kEof);
    EXPECT_TRUE(crt::ferror(in));
    crt::rewind(in);
    EXPECT_FALSE(crt::ferror(in));
    EXPECT_EQ(drain(in), "text");
    crt::fclose(in);

    crt::FILE* out = crt::fopen("out.txt", "w");
    ASSERT_NE(out, nullptr);
    // The same rule the other way round: reading from a stream opened only for writing fails and
    // sets the error mark.
    EXPECT_EQ(crt::fgetc(out), crt::kEof);
    EXPECT_TRUE(crt::ferror(out));
    crt::fclose(out);
}

TEST(CrtStreams, BufferingModesDecideWhenBytesReachTheFile) {
    ScratchDirectory dir;
    TestMachine pc;
    crt::FILE* out = crt::fopen("out.txt", "w");
    ASSERT_NE(out, nullptr);

    // The stream uses this array until the next setvbuf call replaces it, so the array has to live
    // at least that long.
    char buffer[8];
    ASSERT_EQ(crt::setvbuf(out, buffer, crt::kIoFullBuffering, sizeof buffer), 0);
    crt::fputs("12345", out);
    EXPECT_EQ(dir.read_file("out.txt"), "");
    // Five characters are waiting and three more fill the buffer of 8, which is then written. The
    // 9 stays behind in the buffer.
    crt::fputs("6789", out);
    EXPECT_EQ(dir.read_file("out.txt"), "12345678");

    ASSERT_EQ(crt::setvbuf(out, nullptr, crt::kIoLineBuffering, 64), 0);
    EXPECT_EQ(dir.read_file("out.txt"), "123456789");  // switching flushes
    crt::fputs("ab", out);
    EXPECT_EQ(dir.read_file("out.txt"), "123456789");
    // The line end sends out everything up to and including itself; the d after it waits.
    crt::fputs("c\nd", out);
    EXPECT_EQ(dir.read_file("out.txt"), "123456789abc\r\n");

    ASSERT_EQ(crt::setvbuf(out, nullptr, crt::kIoNoBuffering, 0), 0);
    // Without a buffer the e goes straight to the file, behind the d that was still waiting when
    // the mode changed.
    crt::fputc('e', out);
    EXPECT_EQ(dir.read_file("out.txt"), "123456789abc\r\nde");

    // An unknown mode is refused, and so is full buffering with a size of 0.
    EXPECT_NE(crt::setvbuf(out, nullptr, 7, 64), 0);
    EXPECT_NE(crt::setvbuf(out, nullptr, crt::kIoFullBuffering, 0), 0);
    crt::fclose(out);
}

TEST(CrtStreams, FcloseReportsAFlushThatFailed) {
    ScratchDirectory dir;
    TestMachine pc;
    // Files may not grow past 2 bytes, so the four bytes of the text cannot all be stored.
    quillo_test::FileSizeLimit full_disk(2);
    crt::FILE* out = crt::fopen("full.txt", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(crt::fputs("lost", out), 0);  // still in the buffer
    // The close is the first call that writes to the file, and so the only one here that can
    // report the loss.
    EXPECT_EQ(crt::fclose(out), crt::kEof);
}

TEST(CrtStreams, ExitFlushesAndClosesEveryStream) {
    ScratchDirectory dir;
    TestMachine pc;
    crt::FILE* log = crt::fopen("comment.txt", "a");
    crt::FILE* other = crt::fopen("other.txt", "w");
    ASSERT_NE(log, nullptr);
    ASSERT_NE(other, nullptr);
    crt::fputs("line 1\n", log);
    crt::fputs("pending", other);
    EXPECT_EQ(dir.read_file("comment.txt"), "");

    // Would keep its -1 if exit returned without throwing.
    int code = -1;
    // In the tests the end of the program arrives as a ProcessExit exception, so the files can be
    // looked at afterwards.
    try {
        crt::exit(157);
    } catch (const ProcessExit& exit) {
        code = exit.code;
    }
    EXPECT_EQ(code, 157);
    EXPECT_EQ(dir.read_file("comment.txt"), "line 1\r\n");
    EXPECT_EQ(dir.read_file("other.txt"), "pending");
    // Both handles were given back.
    int handle = -1;
    // DOS programs start with handles 0 to 4 in use, and an open gets the lowest free one. Getting
    // 5 means that the handles of both streams are free again.
    ASSERT_EQ(dos_open("comment.txt", kOpenRead, &handle), 0u);
    EXPECT_EQ(handle, 5);
}

TEST(CrtStreams, StandardOutputIsUnbufferedAndInOrderWithDirectConsoleOutput) {
    TestMachine pc;
    // DOS function 06h writes the character in DL to the console without going through the
    // runtime's streams. FFh in DL would ask for input instead.
    auto direct = [](char c) {
        REGS regs{};
        regs.h.ah = 0x06;
        regs.h.dl = static_cast<uint8_t>(c);
        int86(0x21, &regs, &regs);
    };
    direct('A');
    if (pc.machine.screen().at(0, 0).ch != 'A') GTEST_SKIP() << "the console draws nothing on this machine";
    EXPECT_EQ(crt::fputc('B', crt::standard_output()), 'B');
    direct('C');
    EXPECT_EQ(crt::printf("%d", 4), 1);
    direct('E');
    EXPECT_EQ(crt::putchar('F'), 'F');
    // The calls alternate between the two paths, so a character held back in a stream buffer would
    // appear out of order here.
    EXPECT_EQ(pc.machine.screen().row_bytes(0).substr(0, 6), "ABC4EF");
}

}  // namespace

namespace {

// Bytes taken by the inline getc of a binary stream count for everything the
// library does next with the stream.
TEST(CrtGetcWindow, WhatGetcTookCountsForTheNextCallOfTheLibrary) {
    struct Case {
        const char* what;
        // Called once "abc" has been taken, and returns what it saw as text. The lambdas capture
        // nothing, so they convert to a plain function pointer.
        std::string (*then)(crt::FILE*);
        std::string expected;
    };
    const Case cases[] = {
        {"ftell", [](crt::FILE* f) { return std::to_string(crt::ftell(f)); }, "3"},
        {"fgets",
         [](crt::FILE* f) {
             char line[16];
             return std::string(crt::fgets(line, sizeof line, f));
         },
         "defgh\n"},
        {"fread",
         [](crt::FILE* f) {
             // The fourth byte stays zero and ends the string.
             char bytes[4] = {};
             crt::fread(bytes, 1, 3, f);
             return std::string(bytes);
         },
         "def"},
        {"ungetc then getc",
         [](crt::FILE* f) {
             // The character pushed back comes first, and then the d that was next in line.
             crt::ungetc('Z', f);
             std::string got(1, static_cast<char>(crt::fgetc(f)));
             return got + static_cast<char>(crt::fgetc(f));
         },
         "Zd"},
        {"fseek back one",
         [](crt::FILE* f) {
             // One back from offset 3 is offset 2, the c that was read last.
             crt::fseek(f, -1, crt::kSeekCur);
             return std::string(1, static_cast<char>(crt::fgetc(f)));
         },
         "c"},
        {"a write in between (r+b)",
         [](crt::FILE* f) {
             // The move by 0 switches the stream from reading to writing at offset 3, so W
             // replaces the d.
             crt::fseek(f, 0, crt::kSeekCur);
             crt::fputc('W', f);
             crt::fseek(f, 0, crt::kSeekSet);
             std::string all;
             for (int c; (c = crt::fgetc(f)) != crt::kEof;) all.push_back(static_cast<char>(c));
             return all;
         },
         "abcWefgh\nij"},
        {"to the end, then feof",
         [](crt::FILE* f) {
             std::string rest;
             for (int c; (c = crt::fgetc(f)) != crt::kEof;) rest.push_back(static_cast<char>(c));
             return rest + (crt::feof(f) ? "|eof" : "|not");
         },
         "defgh\nij|eof"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        dir.write_file("in.bin", "abcdefgh\nij");
        TestMachine pc;
        crt::FILE* in = crt::fopen("IN.BIN", "r+b");
        ASSERT_NE(in, nullptr);
        std::string first;
        // Three reads put the caller at offset 3, with the buffer filled further than that; the
        // cases start from this state.
        for (int i = 0; i < 3; ++i) first.push_back(static_cast<char>(crt::fgetc(in)));
        ASSERT_EQ(first, "abc");
        EXPECT_FALSE(crt::feof(in));
        EXPECT_EQ(c.then(in), c.expected) << c.what;
        crt::fclose(in);
        // The word "write" in the case's name selects this check, so keep it there when renaming.
        // The file is read after the close, when the W has been stored.
        if (std::string(c.what).find("write") != std::string::npos) {
            EXPECT_EQ(dir.read_file("in.bin"), "abcWefgh\nij") << c.what;
        }
    }
}

}  // namespace
