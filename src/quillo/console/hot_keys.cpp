// The sysop's function and cursor keys, acted on wherever the door waits for a
// key, and the DOS shell behind F5.
#include "console/hot_keys.h"

#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "supervise/chat.h"
#include "supervise/node_status.h"
#include "supervise/status_bar.h"
#include "supervise/sysop_log.h"

namespace {
constexpr int16_t kAdjustMinutes = 5;
// The full path of the current directory, drive letter included.
constexpr unsigned kDirectoryBytes = 60;

[[noreturn]] void send_caller_back() {
    out_newlines(1);
    out_color(kColorRed);
    out_line("Returning You To The BBS", 1, 1);
    sysop_log("sysop key F8: the caller was sent back to the BBS");
    node_status_ended("sent back by the sysop");
    door_exit(0);
}

void adjust_time(int16_t minutes) {
    DoorState.time_adjust = word_within(int32_t{DoorState.time_adjust} + minutes);
}
}  // namespace

KeyCode hot_key(KeyCode code) {
    switch (code) {
        case kKeyF5: dos_shell(); return kKeyEnter;
        case kKeyF8: send_caller_back();
        case kKeyF10:
            if (DoorState.chat_active) return kKeyNone;  // no chat inside a chat
            chat_mode();
            return kKeyEnter;
        case kKeyHome: status_show(0); return kKeyStatusPage;
        case kKeyEnd: status_show(2); return kKeyStatusPage;
        case kKeyPgDn: status_show(4); return kKeyStatusPage;
        case kKeyUp: adjust_time(kAdjustMinutes); return kKeyNone;
        case kKeyDown: adjust_time(-kAdjustMinutes); return kKeyNone;
        case kKeyCtrlF10: return kKeyCtrlF10;
        default: return kKeyNone;
    }
}

void dos_shell() {
    out_newlines(2);
    out_line(DoorState.sysop_name, 0, 0);
    out_line(" Has Exited To Dos, Please Wait ...", 1, 1);

    // DOS keeps one current drive and directory for every program: whatever
    // the sysop changes in the shell stays changed, so the door's own are
    // noted here and put back after it.
    char directory[kDirectoryBytes];
    const bool directory_fits = dos_getcwd(0, directory, sizeof directory) == 0;
    const unsigned drive = dos_getdrive();
    char activity[sizeof NodeStatus.activity];
    copy_field(activity, NodeStatus.activity);
    node_status_doing("DOS shell");

    crt::system("COMMAND");  // its result tells the door nothing it could act on

    node_status_doing(activity);
    dos_setdrive(drive);
    if (directory_fits) dos_chdir(directory);
    clear_local();
    status_show(0);
    DoorState.last_activity = crt::time(nullptr);
    out_newlines(1);
    out_line("I'm Back!", 1, 1);
}
