// fscanf as a DOS library reads configuration and drop files: 16-bit
// numbers, words, and a failed field left in the stream for the next read.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "pc/program/crt.h"
#include "support/crt_streams.h"
#include "support/test_host.h"

namespace {

using quillo_test::drain;
using quillo_test::ScratchDirectory;
using quillo_test::TestMachine;

// A text stream over the given bytes, with a machine under it.
class ScanFixture {
public:
    // The file must exist before it is opened. Mode "r" is text, so CR LF reaches the scans as a
    // bare line feed and a 1Ah byte ends the input.
    explicit ScanFixture(const std::string& bytes) {
        m_dir.write_file("in.txt", bytes);
        m_stream = crt::fopen("in.txt", "r");
    }
    // Runs before the members are destroyed, so the machine and the directory still exist when the
    // stream is closed.
    ~ScanFixture() { crt::fclose(m_stream); }
    crt::FILE* stream() const { return m_stream; }

private:
    // Members are built in this order and destroyed in reverse: the machine comes up after the
    // directory and goes away before it.
    ScratchDirectory m_dir;
    TestMachine m_pc;
    crt::FILE* m_stream = nullptr;
};

// Control characters written out, for the names of failed cases.
std::string visible(const std::string& text) {
    std::string shown;
    // A control byte is shown as a caret and the character 40h above it, so 1Ah becomes ^Z and a
    // tab ^I. The unsigned comparison keeps bytes from 80h up out of that branch where char is
    // signed.
    for (char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20)
            shown.append({'^', static_cast<char>(c + '@')});
        else
            shown += c;
    }
    return shown;
}

// Fills the storage before a scan. The pattern is the same in all eight bytes, so a store of 1, 2
// or 4 bytes with any other value shows.
constexpr int64_t kUntouched = 0x5A5A5A5A5A5A5A5ALL;

struct NumberCase {
    std::string input;
    const char* format;
    // The return value expected from fscanf: fields stored, or kEof when the input ends before the
    // first field.
    int result;
    int64_t value;  // as the format's type reads it; kUntouched when nothing is stored
    // What can still be read after the scan, with line ends already translated.
    std::string rest;
};

// GoogleTest prints a failed parameter with this operator; without it the struct would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const NumberCase& c) {
    return out << c.format << " on \"" << visible(c.input) << '"';
}

// The stored value, read as the type the conversion writes.
template <typename T>
int64_t as(const int64_t& storage) {
    T value;
    // Copies back just the bytes that a conversion of type T writes at this address. The rest of
    // the storage still holds the fill pattern and must not enter the value.
    std::memcpy(&value, &storage, sizeof value);
    return int64_t{value};
}

// Works out the stored type from the format: an l anywhere means 32 bits, otherwise 16; d means
// signed, and u and x unsigned. This relies on a format having a single conversion.
int64_t stored_value(const char* format, const int64_t& storage) {
    if (storage == kUntouched) return kUntouched;
    bool wide = std::strchr(format, 'l') != nullptr;
    if (std::strchr(format, 'd') != nullptr) return wide ? as<int32_t>(storage) : as<int16_t>(storage);
    return wide ? as<uint32_t>(storage) : as<uint16_t>(storage);
}

class CrtScanNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CrtScanNumber, StoresTheLowBitsAndLeavesTheRest) {
    const NumberCase& scan = GetParam();
    ScanFixture file(scan.input);
    ASSERT_NE(file.stream(), nullptr);
    // Wide enough for both the 16-bit and the 32-bit conversions, so one variable serves all
    // formats.
    int64_t storage = kUntouched;
    EXPECT_EQ(crt::fscanf(file.stream(), scan.format, &storage), scan.result);
    if (scan.value == kUntouched) {
        EXPECT_EQ(storage, kUntouched);  // not one byte written
    } else {
        EXPECT_EQ(stored_value(scan.format, storage), scan.value);
    }
    // Shows where the scan stopped. Leading blanks are used up even when no number follows, and so
    // is a sign: "-x" leaves only "x".
    EXPECT_EQ(drain(file.stream()), scan.rest);
}

// A number too large for its type keeps its low bits: 38400 is stored in 16 bits as 38400 - 65536
// = -27136, and DEADBEEF as BEEF. A suppressed field (%*d) is read but not counted, so the result
// is 0. In the last case the literal is split after \x1a because the 8 would otherwise be taken as
// a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrtScanNumber,
    ::testing::Values(
        NumberCase{"  42 rest", "%d", 1, 42, " rest"}, NumberCase{"\r\n\r\n\t-17\r\n", "%d", 1, -17, "\n"},
        NumberCase{"+8", "%d", 1, 8, ""}, NumberCase{"38400\r\n", "%d", 1, -27136, "\n"},
        NumberCase{"100000", "%d", 1, -31072, ""}, NumberCase{"70000 x", "%ld", 1, 70000, " x"},
        NumberCase{"-2147483648", "%ld", 1, INT32_MIN, ""}, NumberCase{"65535", "%u", 1, 65535, ""},
        NumberCase{"3F8\r\n", "%x", 1, 0x3F8, "\n"}, NumberCase{"0x2e8", "%x", 1, 0x2E8, ""},
        NumberCase{"0Xbeef", "%x", 1, 0xBEEF, ""}, NumberCase{"DEADBEEF", "%x", 1, 0xBEEF, ""},
        NumberCase{"abcdef12", "%lx", 1, 0xABCDEF12, ""}, NumberCase{"12345", "%3d", 1, 123, "45"},
        // No number there: nothing stored, the text stays.
        NumberCase{"Y\r\n", "%d", 0, kUntouched, "Y\n"}, NumberCase{"  x 5", "%d", 0, kUntouched, "x 5"},
        NumberCase{"-x", "%d", 0, kUntouched, "x"}, NumberCase{"g1", "%x", 0, kUntouched, "g1"},
        NumberCase{"12", "%*d", 0, kUntouched, ""},
        // The input ends first.
        NumberCase{"", "%d", crt::kEof, kUntouched, ""},
        NumberCase{" \r\n \r\n", "%ld", crt::kEof, kUntouched, ""},
        NumberCase{"7\x1a"
                   "8",
                   "%d", 1, 7, ""}));

struct TextCase {
    std::string input;
    const char* format;
    int result;
    std::string field;
    std::string rest;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << c.format << " on \"" << visible(c.input) << '"';
}

class CrtScanText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CrtScanText, ReadsWordsAndCharacters) {
    const TextCase& scan = GetParam();
    ScanFixture file(scan.input);
    ASSERT_NE(file.stream(), nullptr);
    char field[64];
    // %c stores no terminator, so the zeros make the single character a string. They also make the
    // field read as empty when nothing is stored.
    std::memset(field, 0, sizeof field);
    EXPECT_EQ(crt::fscanf(file.stream(), scan.format, field), scan.result);
    EXPECT_EQ(std::string(field), scan.field);
    EXPECT_EQ(drain(file.stream()), scan.rest);
}

// %s skips leading blanks and line ends, while %c takes the very next character unless a space
// stands before it in the format. Literal text is used up as far as it matches: "key=" against
// "key:value" takes "key" and leaves ":value". In "%*s%s" the first field takes all the input, and
// since a field was already read, the result is 0 rather than kEof.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrtScanText,
    ::testing::Values(TextCase{"  COM1: 38400\r\n", "%s", 1, "COM1:", " 38400\n"},
                      TextCase{"\r\n\r\nC:\\PCB\r\nnext", "%s", 1, "C:\\PCB", "\nnext"},
                      TextCase{"hello world", "%3s", 1, "hel", "lo world"}, TextCase{" a", "%c", 1, " ", "a"},
                      TextCase{"\r\n  x", " %c", 1, "x", ""}, TextCase{"\r\n\t ", "%s", crt::kEof, "", ""},
                      TextCase{"ab", "%*s%s", 0, "", ""}, TextCase{"key=value", "key=%s", 1, "value", ""},
                      TextCase{"key:value", "key=%s", 0, "", ":value"}));

TEST(CrtScan, SeveralFieldsCountWhatWasStored) {
    ScanFixture file("PCB 7 3f8 70000\r\n1,2;3");
    ASSERT_NE(file.stream(), nullptr);
    char word[16] = {};
    // The variables have the sizes the runtime writes: 16 bits for %d and %x, 32 for %ld. A host
    // int for %d would have only half of its bytes stored.
    int16_t number = 0;
    uint16_t port = 0;
    int32_t big = 0;
    EXPECT_EQ(crt::fscanf(file.stream(), "%s %d %x %ld", word, &number, &port, &big), 4);
    EXPECT_STREQ(word, "PCB");
    EXPECT_EQ(number, 7);
    EXPECT_EQ(port, 0x3F8);
    EXPECT_EQ(big, 70000);

    int16_t first = 0;
    int16_t second = 0;
    int16_t third = 0;
    // %d skips the line end left by the scan before. After 2 the format wants a comma but finds a
    // semicolon, so the scan stops with two fields stored and the semicolon unread.
    EXPECT_EQ(crt::fscanf(file.stream(), "%d,%d,%d", &first, &second, &third), 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(drain(file.stream()), ";3");
}

TEST(CrtScan, AFieldThatEndsTheInputStillCounts) {
    ScanFixture file("5");
    ASSERT_NE(file.stream(), nullptr);
    int16_t first = 0;
    int16_t second = 0;
    // The second %d meets the end of the input, but one field is already stored, so the count is
    // returned. Only the next call, which stores nothing, gives kEof.
    EXPECT_EQ(crt::fscanf(file.stream(), "%d %d", &first, &second), 1);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(crt::fscanf(file.stream(), "%d", &second), crt::kEof);
    EXPECT_EQ(second, 0);
}

// Word and number reads mixed with line reads, the way a door reads its
// configuration: a failed number leaves the next read at the offending text.
TEST(CrtScan, MixesWithLineReadsWhereAFieldEnds) {
    ScanFixture file("C:\\BBS   rest of line 1\r\nMy BBS\r\n\r\n1\r\n3E8 hex\r\n10 x\r\n15\r\n");
    ASSERT_NE(file.stream(), nullptr);
    crt::FILE* in = file.stream();
    char dir[50] = {};
    char line[99];
    int16_t flag = 0;
    uint16_t base = 0;
    int16_t max_lines = 0;
    int16_t credit = 0;

    ASSERT_EQ(crt::fscanf(in, "%s", dir), 1);
    EXPECT_STREQ(dir, "C:\\BBS");
    // %s stopped at the first blank without taking it, so the line read starts with all three
    // blanks.
    ASSERT_NE(crt::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "   rest of line 1\n");
    ASSERT_NE(crt::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "My BBS\n");
    ASSERT_EQ(crt::fscanf(in, "%d", &flag), 1);  // the empty line is skipped
    EXPECT_EQ(flag, 1);
    // The scan took the 1 but not the line end after it, so this read gets an empty line and moves
    // on to the next.
    ASSERT_NE(crt::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "\n");
    ASSERT_EQ(crt::fscanf(in, "%x", &base), 1);
    EXPECT_EQ(base, 0x3E8);
    ASSERT_NE(crt::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, " hex\n");
    ASSERT_EQ(crt::fscanf(in, "%d", &max_lines), 1);
    EXPECT_EQ(max_lines, 10);
    // The blank before the x is used up and the x is not. The scan does not search on for the 15
    // in the next line.
    EXPECT_EQ(crt::fscanf(in, "%d", &credit), 0);  // the second word on the line
    EXPECT_EQ(credit, 0);
    ASSERT_NE(crt::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "x\n");
}

}  // namespace
