/*
 * Holds a copy of the lines of a comment being entered, so they can still be passed on when
 * comment.txt fails. The start call sets up one buffer and a zero count, and each accepted line
 * fills the next slot. Either the done call zeroes the count, or the rescue call writes the slots
 * to the sysop's log, falling back to standard error.
 */
#include "app/comment_keep.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "supervise/sysop_log.h"

namespace {
constexpr size_t kLineBytes = 70;  // a comment line and its terminator

char* kept;  // kept_count lines of kLineBytes each
int16_t kept_room;
int16_t kept_count;

void to_standard_error(const char* text) {
    unsigned done = 0;
    dos_write(kStandardErrorHandle, text, static_cast<unsigned>(std::strlen(text)), &done);
}
}  // namespace

void comment_keep_start(int16_t max_lines) {
    kept_room = max_lines > 1 ? max_lines : 1;
    kept = static_cast<char*>(crt::malloc(static_cast<size_t>(kept_room) * kLineBytes));
    kept_count = 0;
}

void comment_keep_line(const char* line) {
    // Without a buffer the count stays 0, so the rescue call later returns at once.
    if (!kept || kept_count >= kept_room) return;
    // With two lines kept, the third starts at byte 140; longer text is cut to 69 characters.
    std::snprintf(kept + static_cast<size_t>(kept_count) * kLineBytes, kLineBytes, "%s", line);
    ++kept_count;
}

void comment_keep_done() {
    kept_count = 0;
}

void comment_keep_for_sysop(int tell_caller) {
    if (kept_count == 0) return;
    const int16_t count = kept_count;
    kept_count = 0;  // kept once, whichever way out comes next
    bool in_log = sysop_log("%s's comment, which comment.txt did not take, kept here as typed (%d line%s):",
                            DoorState.user_name, count, count == 1 ? "" : "s") != 0;
    // The log call stands before in_log in the condition, so a failed line does not stop later
    // ones from being tried. One failure is enough to send the whole comment to standard error
    // too.
    for (int16_t i = 0; i < count; ++i)
        in_log = sysop_log("comment line %d of %d: %s", i + 1, count,
                           kept + static_cast<size_t>(i) * kLineBytes) != 0 &&
                 in_log;
    char text[200];
    if (in_log) {
        std::snprintf(text, sizeof text, "\r\nThe comment is kept in the sysop's log, %.120s\r\n",
                      crt::getenv("QUILLOLOG"));
        out_local(text);
    } else {
        // No log took it: standard error, which the local screen shows and
        // the machine passes on to the sysop.
        out_local("\r\nThe comment, which no log keeps, follows on standard error:");
        for (int16_t i = 0; i < count; ++i) {
            std::snprintf(text, sizeof text, "\r\ncomment line %d of %d: %s", i + 1, count,
                          kept + static_cast<size_t>(i) * kLineBytes);
            to_standard_error(text);
        }
        to_standard_error("\r\n");
    }
    if (tell_caller)
        out_line("\r\n Your comment could not be filed just now; it is kept for the sysop.", 0, 1);
}
