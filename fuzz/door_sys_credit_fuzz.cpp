// DOOR.SYS line 42 rewritten with the caller's time credit, whatever the BBS
// left: every byte but line 42's text is kept, line 42 becomes the number, a
// file with no line 42 or over 32 KB is left exactly as it was, and no
// temporary file stays behind.
//
// Input: bytes 0 and 1 the credit (little-endian), the rest DOOR.SYS.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/credit_files.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "support/test_host.h"

namespace {
constexpr size_t kLongest = size_t{32} * 1024;

// Where line 42's text lies: after the 41st line feed, up to its CR or LF.
// False when the file has no line 42 (or only an empty last line there).
bool line_42(const std::string& bytes, size_t* start, size_t* end) {
    size_t at = 0;
    for (int feeds = 0; feeds < 41; ++feeds) {
        size_t feed = bytes.find('\n', at);
        if (feed == std::string::npos) return false;
        at = feed + 1;
    }
    if (at >= bytes.size()) return false;
    *start = at;
    *end = bytes.find_first_of("\r\n", at);
    if (*end == std::string::npos) *end = bytes.size();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;  // not an input of this harness's form: not kept in the corpus
    auto credit = static_cast<int16_t>(data[0] | data[1] << 8);
    std::string before(reinterpret_cast<const char*>(data + 2), size - 2);
    quillo_fuzz::write_file("DOOR.SYS", before);

    quillo_fuzz::Machine pc;
    DoorState = DoorStateRecord{};
    copy_field(DoorState.bbs_dir, quillo_fuzz::scratch_directory().c_str());
    int16_t result = kCreditNotRead;
    try {
        result = write_door_sys_credit(credit);
    } catch (const quillo_test::ProcessExit&) {
        quillo_fuzz::fail("the line 42 rewrite ended the program");
    }
    std::string after = quillo_fuzz::read_file("DOOR.SYS");
    quillo_fuzz::require(quillo_fuzz::temporary_files() == 0, "the temporary file was left behind");

    size_t start = 0;
    size_t end = 0;
    if (before.size() > kLongest) {
        quillo_fuzz::require(result == kCreditTooLong, "a DOOR.SYS over 32 KB was not refused");
        quillo_fuzz::require(after == before, "a DOOR.SYS over 32 KB was changed");
    } else if (!line_42(before, &start, &end)) {
        quillo_fuzz::require(result == kCreditNoLine, "a DOOR.SYS without line 42 was not told as one");
        quillo_fuzz::require(after == before, "a DOOR.SYS without line 42 was changed");
    } else {
        quillo_fuzz::require(result == kCreditWritten, "line 42 was not written");
        char number[8];
        std::snprintf(number, sizeof number, "%d", credit);
        quillo_fuzz::require(after == before.substr(0, start) + number + before.substr(end),
                             "DOOR.SYS is not its old bytes with line 42 set to the credit");
    }
    return 0;
}
