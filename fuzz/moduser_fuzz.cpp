// MODUSER.DAT written with the minutes added, over whatever was there: the
// file is always eight empty lines and the number on line 9, in CR LF
// lines, nothing of the old file left; read back, line 9 is the number.
//
// Input: bytes 0 and 1 the minutes (little-endian), the rest the old file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/credit_files.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;  // not an input of this harness's form: not kept in the corpus
    auto minutes = static_cast<int16_t>(data[0] | data[1] << 8);
    quillo_fuzz::write_file("MODUSER.DAT", data + 2, size - 2);

    quillo_fuzz::Machine pc;
    DoorState = DoorStateRecord{};
    copy_field(DoorState.bbs_dir, quillo_fuzz::scratch_directory().c_str());
    int16_t result = kCreditNotWritten;
    try {
        result = write_moduser_dat(minutes);
    } catch (const quillo_test::ProcessExit&) {
        quillo_fuzz::fail("writing MODUSER.DAT ended the program");
    }
    quillo_fuzz::require(result == kCreditWritten, "MODUSER.DAT was not written");
    const std::string after = quillo_fuzz::read_file("MODUSER.DAT");
    const std::string lines_1_to_8 = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    quillo_fuzz::require(after.rfind(lines_1_to_8, 0) == 0, "lines 1 to 8 of MODUSER.DAT are not empty");
    quillo_fuzz::require(
        after.size() > lines_1_to_8.size() + 2 && after.compare(after.size() - 2, 2, "\r\n") == 0,
        "MODUSER.DAT does not end with line 9 and its CR LF");
    std::string line_9 = after.substr(lines_1_to_8.size(), after.size() - lines_1_to_8.size() - 2);
    char* end = nullptr;
    long read_back = std::strtol(line_9.c_str(), &end, 10);
    quillo_fuzz::require(!line_9.empty() && *end == '\0' && read_back == minutes,
                         "line 9 of MODUSER.DAT does not read back as the minutes");
    return 0;
}
