// The earlier-commenter search over comment.txt, against a plain search of the
// whole file: a caller is sent back exactly when the full name stands in the
// log before its first Ctrl-Z, in any case of its letters.
//
// Input: the caller's name up to the first line end (at most 44 bytes kept, as
// the name field holds), one byte that places the log's text, then the text.
// A place byte p of 128 or more puts the text behind 64 KB - 192 + p line ends
// (which no name holds): from 64 bytes before the edge between the search's
// first two 64 KB blocks to 63 after it, so that a name can straddle the edge.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/previous_comment.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "support/door_state_setup.h"
#include "support/test_host.h"

namespace {

constexpr size_t kSearchBlockBytes = 64 * 1024;

uint8_t lower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

bool log_names(const std::string& log, const std::string& name) {
    if (name.empty()) return false;
    std::string text = log.substr(0, log.find('\x1a'));
    auto same = [](char a, char b) {
        return lower(static_cast<uint8_t>(a)) == lower(static_cast<uint8_t>(b));
    };
    return std::search(text.begin(), text.end(), name.begin(), name.end(), same) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* end = data + size;
    const auto* name_end = std::find(data, end, '\n');
    if (name_end == end) return -1;  // not an input of this harness's form
    std::string name(data, std::find(data, name_end, '\0'));
    name.resize(std::min(name.size(), sizeof DoorState.user_name - 1));
    const uint8_t* rest = name_end + 1;
    if (rest == end) return -1;
    uint8_t place = *rest++;
    std::string log;
    if (place >= 128) log.assign(kSearchBlockBytes - 192 + place, '\n');
    log.append(rest, end);
    quillo_fuzz::write_file("comment.txt", log);

    quillo_fuzz::Machine pc;
    quillo_test::begin_local_call();
    copy_field(DoorState.user_name, name.c_str());
    bool sent_back = false;
    try {
        check_previous_comment();
    } catch (const quillo_test::ProcessExit&) {
        sent_back = true;
    }
    if (sent_back != log_names(log, name))
        quillo_fuzz::fail(sent_back ? "a caller not in the log was sent back as an earlier commenter"
                                    : "a caller in the log was not found as an earlier commenter");
    return 0;
}
