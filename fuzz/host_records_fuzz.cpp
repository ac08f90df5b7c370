// PCBOARD.SYS and ZELDOS.DAT as the BBS left them, of any length: read, the
// time credit changed, written back. Every byte but the credit word must come
// back as it was, the file is never cut short, and a missing file is never
// made.
//
// Input: byte 0 bit 0 set means no file; bytes 1 and 2 the new credit
// (little-endian); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/door_state.h"
#include "door/host_records.h"
#include "fuzz_support.h"
#include "support/test_host.h"

namespace {

struct RecordKind {
    const char* file_name;
    void* image;
    size_t size;
    size_t credit_offset;
    void (*set_credit)(int16_t);  // the record is packed: no pointer to its word
    int16_t (*read)();
    int16_t (*write)();
};

void round_trip(const RecordKind& kind, bool missing, int16_t new_credit, const std::string& bytes) {
    if (missing)
        quillo_fuzz::remove_file(kind.file_name);
    else
        quillo_fuzz::write_file(kind.file_name, bytes);
    std::memset(kind.image, 0, kind.size);

    int16_t read_result = kind.read();
    quillo_fuzz::require(read_result == (missing ? 1 : 0), "the record's read result is wrong");
    for (size_t i = 0; i < kind.size; ++i) {
        uint8_t expected = i < bytes.size() && !missing ? static_cast<uint8_t>(bytes[i]) : 0;
        quillo_fuzz::require(static_cast<const uint8_t*>(kind.image)[i] == expected,
                             "the record image does not hold the file's bytes");
    }
    kind.set_credit(new_credit);
    int16_t write_result = kind.write();
    if (missing) {
        quillo_fuzz::require(write_result == 1, "writing a missing record did not fail");
        quillo_fuzz::require(!quillo_fuzz::file_exists(kind.file_name), "writing a missing record made it");
        return;
    }
    quillo_fuzz::require(write_result == 0, "the record could not be written back");

    std::string expected = bytes;
    if (expected.size() < kind.size) expected.resize(kind.size, '\0');
    expected[kind.credit_offset] = static_cast<char>(static_cast<uint16_t>(new_credit) & 0xFF);
    expected[kind.credit_offset + 1] = static_cast<char>(static_cast<uint16_t>(new_credit) >> 8);
    quillo_fuzz::require(quillo_fuzz::read_file(kind.file_name) == expected,
                         "the record file is not its old bytes with the new credit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return -1;  // not an input of this harness's form: not kept in the corpus
    bool missing = (data[0] & 1) != 0;
    auto new_credit = static_cast<int16_t>(data[1] | data[2] << 8);
    std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    quillo_fuzz::Machine pc;
    DoorState = DoorStateRecord{};
    copy_field(DoorState.bbs_dir, quillo_fuzz::scratch_directory().c_str());
    const RecordKind kinds[] = {
        {"PCBOARD.SYS", &PcboardSysRecord, sizeof PcboardSysRecord, offsetof(PcboardSysImage, time_credit),
         [](int16_t credit) { PcboardSysRecord.time_credit = credit; }, read_pcboard_sys, write_pcboard_sys},
        {"ZELDOS.DAT", &ZeldosRecord, sizeof ZeldosRecord, offsetof(ZeldosImage, time_credit),
         [](int16_t credit) { ZeldosRecord.time_credit = credit; }, read_zeldos_dat, write_zeldos_dat},
    };
    try {
        for (const RecordKind& kind : kinds) round_trip(kind, missing, new_credit, bytes);
    } catch (const quillo_test::ProcessExit&) {
        quillo_fuzz::fail("a host record ended the program");
    }
    return 0;
}
