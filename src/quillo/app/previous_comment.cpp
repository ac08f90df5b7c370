#include "app/previous_comment.h"

#include <cstring>

#include "app/comment_flow.h"
#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "supervise/lock_wait.h"
#include "supervise/node_status.h"
#include "supervise/sysop_log.h"

namespace {
constexpr const char* kCommentLog = "comment.txt";
constexpr unsigned kSearchBlockBytes = 64 * 1024;
constexpr uint8_t kEndOfText = 26;  // Ctrl-Z ends a text file

// The other case of an ASCII letter; every other byte is its own twin.
uint8_t twin(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
    return c;
}

// 1-based position of the leftmost match of needle in the bytes, 0 when none.
size_t find_in_bytes(const uint8_t* haystack, size_t haystack_length, const uint8_t* needle,
                     size_t needle_length) {
    if (needle_length == 0 || haystack_length == 0 || needle_length > haystack_length) return 0;
    const uint8_t first = needle[0];
    const uint8_t first_twin = twin(first);
    const uint8_t* const end = haystack + (haystack_length - needle_length) + 1;  // past the last start
    // The next place of each case of the first character, found with memchr;
    // only the one used up is looked for again.
    auto next = [end](const uint8_t* from, uint8_t c) {
        const void* found = from < end ? std::memchr(from, c, static_cast<size_t>(end - from)) : nullptr;
        return found ? static_cast<const uint8_t*>(found) : end;
    };
    const uint8_t* next_first = next(haystack, first);
    const uint8_t* next_twin = first_twin == first ? end : next(haystack, first_twin);
    for (;;) {
        const uint8_t* p = next_first < next_twin ? next_first : next_twin;
        if (p == end) return 0;
        size_t i = 1;
        while (i < needle_length && (p[i] == needle[i] || p[i] == twin(needle[i]))) ++i;
        if (i == needle_length) return static_cast<size_t>(p - haystack) + 1;
        if (p == next_first) next_first = next(p + 1, first);
        if (p == next_twin) next_twin = next(p + 1, first_twin);
    }
}

bool log_mentions(int handle, const uint8_t* name, size_t name_length) {
    // The file is searched as one stream, in blocks that overlap by the name's
    // length less one, so a name is found wherever it stands, however long its
    // line. A name holds no line end, so no match can span two lines.
    static uint8_t block[kSearchBlockBytes + sizeof DoorState.user_name];
    size_t carried = 0;
    for (;;) {
        unsigned got = 0;
        if (dos_read(handle, block + carried, kSearchBlockBytes, &got) != 0 || got == 0) return false;
        size_t length = carried + got;
        const void* stop = std::memchr(block + carried, kEndOfText, got);
        if (stop) length = static_cast<size_t>(static_cast<const uint8_t*>(stop) - block);
        if (find_in_bytes(block, length, name, name_length)) return true;
        if (stop) return false;
        carried = name_length - 1 < length ? name_length - 1 : length;
        std::memmove(block, block + length - carried, carried);
    }
}
}  // namespace

uint16_t find_name(const char* haystack, const char* needle) {
    size_t position = find_in_bytes(reinterpret_cast<const uint8_t*>(haystack), std::strlen(haystack),
                                    reinterpret_cast<const uint8_t*>(needle), std::strlen(needle));
    return static_cast<uint16_t>(position > 0xFFFF ? 0xFFFF : position);
}

void check_previous_comment() {
    if (file_missing(kCommentLog)) return;  // nobody has commented yet
    int handle = -1;
    if (dos_open(kCommentLog, kOpenRead | kShareDenyNone, &handle) != 0) {
        // There but not to be read (a directory, a pipe, no right to read
        // it): the caller cannot be checked, and nothing could be logged.
        const char* why = file_refusal("it may not be read");
        out_local("\r\nCould Not Read comment.txt\r\n(");
        out_local(why);
        out_local(")\r\n");
        sysop_log("comment.txt could not be read, so the call ends before the comment: %s", why);
        tick_delay(36);
        show_banner_and_exit(0);
    }
    const auto* name = reinterpret_cast<const uint8_t*>(DoorState.user_name);
    size_t name_length = std::strlen(DoorState.user_name);
    // Held while reading: another node appending its block waits, so the
    // search never sees half a block.
    if (dos_lock(handle, 1, 0, 0x7FFFFFFF) != 0) {
        // Another program keeps the log: the caller cannot be checked, so the
        // call ends as for a log that cannot be read, before anything is typed.
        dos_close(handle);
        report_lock_timeout(kCommentLog);
        show_banner_and_exit(0);
    }
    bool found = name_length > 0 && log_mentions(handle, name, name_length);
    dos_lock(handle, 0, 0, 0x7FFFFFFF);
    dos_close(handle);
    if (found) previous_comment_exit();
}

void previous_comment_exit() {
    out_color(kColorCyan);
    out_line("\r\n\r\n  Thank you for your previous comments on this door!", 0, 1);
    sysop_log("%s has commented before: sent back", DoorState.user_name);
    node_status_ended("had commented before");
    show_banner_and_exit(-99);
}
