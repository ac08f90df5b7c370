/*
 * Puts a fuzz input on disk as the door would find it, runs the door's reader on it and aborts
 * when a check does not hold. The file helpers work in one scratch directory, made at its first
 * use and shared by all inputs of the run, and Machine enters that directory as its DOS current
 * directory. Reading a drop file ties these together: clear the other drop files, write the input,
 * start a machine, reset the global DoorState, read, then check the result and the fields.
 */
#include "fuzz_support.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "door/door_start.h"
#include "door/door_state.h"
#include "support/test_host.h"

namespace quillo_fuzz {

std::string take_input(pc::Line& line) {
    std::string text;
    // Longer input is gathered over several calls until one returns 0: 600 waiting bytes may come
    // as 256, 256 and 88.
    uint8_t buffer[256];
    while (size_t n = line.receive(buffer, sizeof buffer)) text.append(reinterpret_cast<char*>(buffer), n);
    return text;
}

size_t unread(int fd) {
    // Starts at 0 so that a failed ioctl counts as nothing unread, and a loop waiting for the
    // socket to empty ends.
    int count = 0;
    ioctl(fd, FIONREAD, &count);
    return static_cast<size_t>(count);
}

namespace {
// Made once, removed when the run ends; never the process's working
// directory, which stays where libFuzzer was started.
struct Scratch {
    Scratch() {
        // mkdtemp writes the final name over the six X's, so it needs a writable string, and the
        // path is taken only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) fail("cannot make the scratch directory");
        path = pattern;
    }
    ~Scratch() {
        // The overload with an error code does not throw for a failed removal, which in a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path;
};
}  // namespace

const std::string& scratch_directory() {
    static const Scratch directory;
    return directory.path;
}

Machine::Machine() {
    if (machine.dos().chdir(scratch_directory().c_str()) != 0)
        fail("the machine cannot enter the scratch directory");
}

int temporary_files() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_directory())) {
        std::string name = entry.path().filename().string();
        // Only upper-case digits count: 0012ABCD is a temporary file, while DOOR.SYS, also eight
        // characters long, is not.
        if (name.size() == 8 && name.find_first_not_of("0123456789ABCDEF") == std::string::npos) ++count;
    }
    return count;
}

void write_file(const std::string& name, const uint8_t* bytes, size_t size) {
    std::ofstream out(scratch_directory() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) fail("cannot write the input's file");
}

void write_file(const std::string& name, const std::string& bytes) {
    write_file(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string read_file(const std::string& name) {
    // A missing file reads as an empty string; file_exists tells the two apart.
    std::ifstream in(scratch_directory() + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& name) {
    return std::filesystem::exists(scratch_directory() + "/" + name);
}

void remove_file(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(scratch_directory() + "/" + name, ignored);
}

void fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

namespace {
template <size_t Size>
void require_terminated(const char (&field)[Size], const char* name) {
    // Size comes from the array's type, so the search stops at the field's last byte, where strlen
    // would run on into the next member.
    if (std::memchr(field, '\0', Size) == nullptr) {
        std::fprintf(stderr, "finding: DoorState.%s has no terminator within its %zu bytes\n", name, Size);
        std::abort();
    }
}
}  // namespace

int16_t read_as_only_drop_file(const char* name, const uint8_t* bytes, size_t size) {
    for (const char* other : {"DOOR.SYS", "DOOR32.SYS", "CHAIN.TXT", "DORINFO1.DEF"})
        if (std::strcmp(other, name) != 0) remove_file(other);
    write_file(name, bytes, size);
    Machine pc;
    DoorState = DoorStateRecord{};
    // Must follow the reset, which clears the directory.
    copy_field(DoorState.bbs_dir, scratch_directory().c_str());
    int16_t result = 0;
    try {
        result = read_door_sys();
    } catch (const quillo_test::ProcessExit&) {
        fail("reading the drop file ended the program");
    }
    require(result == 0 || result == kDropFileTooShort || result == kDropFileBadLine,
            "the drop file was there but was not read");
    require(result == 0 || drop_file_refusal()[0] != '\0', "a refusal without its reason");
    // Checked after a refusal too, since fields may have been filled before the reader gave up.
    require_door_state_terminated();
    return result;
}

void require_door_state_terminated() {
#define QUILLO_FIELD(name) require_terminated(DoorState.name, #name)
    QUILLO_FIELD(bbs_dir);
    QUILLO_FIELD(bbs_name);
    QUILLO_FIELD(drop_file);
    QUILLO_FIELD(drop_file_name);
    QUILLO_FIELD(user_name);
    QUILLO_FIELD(first_name);
    QUILLO_FIELD(last_name);
    QUILLO_FIELD(city);
    QUILLO_FIELD(home_phone);
    QUILLO_FIELD(data_phone);
    QUILLO_FIELD(password);
    QUILLO_FIELD(last_call_date);
    QUILLO_FIELD(expiration_date);
    QUILLO_FIELD(birth_date);
    QUILLO_FIELD(main_dir);
    QUILLO_FIELD(gen_dir);
    QUILLO_FIELD(sysop_name);
    QUILLO_FIELD(alias);
    QUILLO_FIELD(event_time);
    QUILLO_FIELD(last_scan_date);
    QUILLO_FIELD(start_clock);
    QUILLO_FIELD(status_clock);
#undef QUILLO_FIELD
}

}  // namespace quillo_fuzz
