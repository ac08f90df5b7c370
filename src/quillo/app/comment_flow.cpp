// The comment door: configuration, door start, the earlier-commenter check,
// the greeting, comment entry into comment.txt, thanks and credit, banner.
#include "app/comment_flow.h"

#include <cstdio>
#include <cstring>

#include "app/comment_keep.h"
#include "app/config.h"
#include "app/previous_comment.h"
#include "app/time_credit.h"
#include "console/input.h"
#include "console/output.h"
#include "console/paging.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "door/text_reads.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "supervise/lock_wait.h"
#include "supervise/node_status.h"
#include "supervise/sysop_log.h"

namespace {
constexpr const char* kDefaultConfig = "QUILLO.CNF";
constexpr const char* kCommentLog = "comment.txt";
constexpr const char* kGreetingFile = "comment";
constexpr int kMajorVersion = 2;
constexpr int kMinorVersion = 1;
constexpr const char* kVersionSuffix = " ";
constexpr const char* kCompileDate = "08/26/90";
constexpr const char* kCopyright = "(C) Copyright 1990 QUILLO Software - All Rights Reserved\r\n";
constexpr const char* kRuler =
    "   "
    "\xc3\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc1\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc1\xc4\xc4\xc4\xc4\xc4"
    "\xc4"
    "\xc4\xc4\xc4\xc1\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc1\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc1\xc4\xc4"
    "\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc1\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xb4\r\n";
constexpr int16_t kCommentLineBytes = 70;

char comment_line[kCommentLineBytes];
int16_t line_number;
crt::FILE* comment_log;
char message[256];
// The comment log's stream holds the whole block until the entry ends (or the
// door leaves early), then appends it in one locked write, so blocks from
// several nodes never interleave.
char* comment_block_buffer;

void builtin_greeting() {
    out_color(kColorGreen);
    std::snprintf(message, sizeof message, "\r\n\r\nGreetings %s,", DoorState.first_name);
    out_line(message, 0, 1);
    out_color(kColorCyan);
    out_line("\r\n             Please help me determine the value of this door.", 0, 1);
    out_line("                Enter your comments on the next few lines.", 0, 1);
    out_line("\r\n                       Thank you, ", 0, 0);
    out_line(DoorState.sysop_name, 0, 0);
    out_line(" <<SysOp>>", 0, 1);
    out_newlines(2);
}

// The lines of the block, as the log counts them.
void log_lines_logged() {
    sysop_log("%d line%s logged to comment.txt", line_number - 1, line_number - 1 == 1 ? "" : "s");
}

// Opens comment.txt for appending when the first line is logged and writes
// the block's header. False when the log cannot be opened.
// A door leaving in the middle of the entry (a hang-up, a time limit, the
// sysop's F8) writes the lines already ended as it goes; the log counts them,
// or tells of a block that could not be written, then too.
void close_comment_log_at_exit();

bool open_comment_log() {
    comment_log = crt::fopen(kCommentLog, "at");
    if (!comment_log) return false;
    crt::atexit(close_comment_log_at_exit);
    int16_t lines = DoorState.max_lines > 1 ? DoorState.max_lines : 1;
    // Header and name, then each line with its CR LF.
    size_t block_bytes = 128 + static_cast<size_t>(lines) * (kCommentLineBytes + 2);
    comment_block_buffer = static_cast<char*>(crt::malloc(block_bytes));
    if (comment_block_buffer)
        crt::setvbuf(comment_log, comment_block_buffer, crt::kIoFullBuffering, block_bytes);

    char date[9];
    char time[9];
    crt::strdate(date);
    crt::strtime(time);
    crt::fprintf(comment_log, "\n*******************************\n %s  %s ", date, time);
    crt::fputs("\n", comment_log);
    crt::fputs(DoorState.user_name, comment_log);
    crt::fputs("\n", comment_log);
    return true;
}

// False when the block could not be written (a full disk): then nothing was
// logged, which the door treats as it treats a log it cannot open.
bool close_comment_log() {
    if (!comment_log) return true;
    bool written = crt::fclose(comment_log) == 0;
    comment_log = nullptr;
    if (comment_block_buffer) crt::free(comment_block_buffer);
    comment_block_buffer = nullptr;
    return written;
}

// Why a block was not appended, from the DOS error of the write.
const char* not_written_because(unsigned error) {
    switch (error) {
        case kDosErrLockViolation: return " (another program kept it locked)";
        case kDosErrDiskFull: return " (the disk is full)";
        default: return "";
    }
}

void close_comment_log_at_exit() {
    if (!comment_log) return;
    if (close_comment_log()) {
        comment_keep_done();
        log_lines_logged();
        return;
    }
    const unsigned error = crt::doserrno();
    out_local("\r\nCould Not Write comment.txt\r\n");
    sysop_log("comment not logged: could not write comment.txt as the door ended%s",
              not_written_because(error));
    comment_keep_for_sysop(0);
}

// A greeting file there that DOS will not open (a pipe in its place, no
// right to read it) is shown as none.
bool greeting_file_opens() {
    int handle = -1;
    if (dos_open(kGreetingFile, kOpenRead | kShareDenyNone, &handle) != 0) return false;
    dos_close(handle);
    return true;
}

// The credit is written first; the caller hears only of one that was.
void thank_and_credit() {
    int16_t credited = give_credit();
    std::snprintf(message, sizeof message, "\r\n\r\n\r\n\r\n Thank you %s!  I appreciate your input!",
                  DoorState.first_name);
    out_line(message, 0, 1);
    if (credited > 0) {
        std::snprintf(message, sizeof message, "\r\n You have just earned %d minutes online credit!",
                      credited);
        out_line(message, 0, 1);
    }
    tick_delay(50);
}
}  // namespace

void blank_fill(char* buffer, int16_t length) {
    std::memset(buffer, ' ', static_cast<size_t>(length));
    buffer[length - 1] = '\0';
}

void show_banner_and_exit(int16_t code) {
    if (code != -99) {
        clear_screens();
        out_color(kColorCyan);
        out_line("\r\nQUILLO ", 0, 0);
        std::snprintf(message, sizeof message, "v%d.%d %s\r\nCompile Date - %s", kMajorVersion, kMinorVersion,
                      kVersionSuffix, kCompileDate);
        out_line(message, 0, 1);
        out_line(kCopyright, 0, 1);
        tick_delay(54);
    } else {
        // The quick form, for the local screen only.
        out_local("\x1b[0;1;36m");
        out_local("\r\nQUILLO ");
        std::snprintf(message, sizeof message, "v%d.%d %s\r\nCompile Date - %s\r\n", kMajorVersion,
                      kMinorVersion, kVersionSuffix, kCompileDate);
        out_local(message);
        out_local(kCopyright);
        out_local("\r\n");
        tick_delay(36);
    }
    door_exit(code);
}

namespace quillo {

int main(int argc, char* argv[]) {
    crt::FILE* config = read_config(argc > 1 ? argv[1] : kDefaultConfig);
    door_start();
    read_config_rest(config);

    check_previous_comment();
    read_credit_target();

    node_status_doing("greeting");
    if (file_missing(kGreetingFile)) {
        builtin_greeting();
    } else if (!greeting_file_opens()) {
        // Shown as when there is none; the sysop learns why it was not.
        sysop_log("greeting file %s not shown: %s", kGreetingFile, file_refusal("it may not be read"));
        builtin_greeting();
    } else {
        display_file(kGreetingFile);
        press_any_key();
        clear_screens();
    }

    ++DoorState.no_upcase;  // comment text keeps its case
    out_color(kColorCyan);
    std::snprintf(message, sizeof message, "                 Enter Your Comment Here (Up to %d lines)",
                  DoorState.max_lines);
    out_line(message, 0, 1);
    out_color(kColorWhite);
    out_line(kRuler, 0, 1);

    node_status_doing("comment entry");
    comment_keep_start(DoorState.max_lines);
    line_number = 1;
    do {
        blank_fill(comment_line, kCommentLineBytes);
        out_color(kColorRed);
        std::snprintf(message, sizeof message, " %d: ", line_number);
        out_line(message, 0, 0);
        input_line(comment_line);
        if (std::strlen(comment_line) < 2) break;  // empty, one character or blanks: the entry ends
        comment_keep_line(comment_line);
        if (line_number == 1 && !open_comment_log()) {
            const char* why = file_refusal("it cannot be opened for appending");
            out_local("\r\nCould Not Open comment.txt\r\n");  // the sysop's to see, not the caller's
            out_local("(");
            out_local(why);
            out_local(")\r\n");
            sysop_log("comment not logged: could not open comment.txt: %s", why);
            comment_keep_for_sysop(1);
            tick_delay(36);
            show_banner_and_exit(0);
        }
        crt::fputs(comment_line, comment_log);
        crt::fputs("\n", comment_log);
        ++line_number;
    } while (line_number <= DoorState.max_lines);
    if (!close_comment_log()) {
        const unsigned error = crt::doserrno();  // before the log's own writes
        if (error == kDosErrLockViolation) report_lock_timeout(kCommentLog);
        out_local("\r\nCould Not Write comment.txt\r\n");  // the sysop's to see, not the caller's
        sysop_log("comment not logged: could not write comment.txt%s", not_written_because(error));
        comment_keep_for_sysop(1);
        tick_delay(36);
        show_banner_and_exit(0);
    }
    comment_keep_done();

    node_status_doing("thanks and farewell");
    if (line_number > 1) {
        log_lines_logged();
        thank_and_credit();
    } else {
        sysop_log("no comment entered");
    }
    --DoorState.no_upcase;
    show_banner_and_exit(0);
}

}  // namespace quillo
