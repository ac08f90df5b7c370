// Sysop chat. The loop polls without waiting: the sysop's keys through the
// key reader (so the hot keys still work), the caller's bytes straight from
// the receive ring. The sysop types in bright green and the caller in bright
// white, for a caller with ANSI graphics.
#include "supervise/chat.h"

#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "serial/uart_driver.h"
#include "supervise/node_status.h"
#include "supervise/time_limits.h"

ChatStateRecord ChatState;

namespace {
constexpr int8_t kChatWidth = 76;
constexpr int16_t kBlank = ' ';

// Set by chat_put_char for chat_wrap: the word being moved was collected
// since a blank, so what of it is already shown, and that blank, are erased.
bool word_from_blank;

// One character on the local screen through DOS direct console output, and
// to the caller.
void show(int16_t c) {
    const char text[2] = {static_cast<char>(c), '\0'};
    out_local(text);
    if (!DoorState.local_mode) com_put_char(static_cast<uint8_t>(c));
}

// The sysop's keys while any are waiting (the key reader serves a caller's
// byte first when one is in the ring). True when the sysop ended the chat.
bool take_sysop_keys() {
    out_color(kColorGreen);
    while (local_key_waiting(nullptr)) {
        const KeyCode key = get_key();
        if (key == kKeyEscape || key == kKeyCtrlX) return true;  // not shown
        if (key == kKeyCtrlK) break;                             // not shown; the chat goes on
        if (key >= 1 && key <= 255) {
            chat_put_char(key);
        } else if (key == kKeyStatusPage) {
            out_color(kColorGreen);  // a status page leaves the local screen yellow
        }
        // 0 and the extended keys the reader hands back (Ctrl-F10) mean nothing here.
    }
    return false;
}

// Everything in the receive ring. True when the caller ended the chat.
bool take_caller_bytes() {
    out_color(kColorWhite);
    while (!com_rx_empty()) {
        // A key's sequence (an arrow, a function key, or ESC [2J) gives 0 and
        // goes nowhere: the caller does not draw on the sysop's screen.
        const int16_t byte = take_caller_key();
        if (byte == kKeyCtrlX) return true;  // not shown
        // Nor does a lone Esc go on the line: on the local screen it would
        // open a sequence for the caller's next bytes to finish.
        if (byte > 0 && byte != kKeyEscape) chat_put_char(byte);
    }
    return false;
}
}  // namespace

void chat_mode() {
    char activity[sizeof NodeStatus.activity];
    copy_field(activity, NodeStatus.activity);
    node_status_doing("chat");
    DoorState.chat_active = 1;
    ChatState.width = kChatWidth;
    ChatState.column = 0;
    ChatState.word_index = 0;
    chat_timer(1);

    out_color(kColorGreen);
    out_newlines(2);
    out_line("Hi, This Is ", 0, 0);
    out_line(DoorState.sysop_name, 1, 1);
    out_newlines(1);

    // The end keys are acted on as soon as they are taken: bytes the caller
    // sends after the sysop's Esc do not keep the chat going.
    for (;;) {
        if (local_key_waiting(nullptr) && take_sysop_keys()) break;
        if (DoorState.local_mode) continue;
        // A caller who hangs up during a silent chat is noticed at once, not
        // when someone next types.
        com_check_carrier();
        if (com_rx_empty()) continue;
        if (take_caller_bytes()) break;
    }

    DoorState.chat_active = 0;
    DoorState.last_activity = crt::time(nullptr);
    chat_timer(0);
    out_color(kColorYellow);
    node_status_doing(activity);
}

void chat_put_char(int16_t c) {
    ChatStateRecord& chat = ChatState;
    const bool erase = c == kKeyBackspace || c == kKeyDelete;
    if (chat.width != 0) {
        if (c == kBlank) {
            std::memset(chat.word, 0, sizeof chat.word);
            chat.word_index = 1;
            if (chat.column >= chat.width) {
                // A blank on a full line ends it and is not shown.
                chat.word_index = 0;
                c = kKeyEnter;
            }
        } else if (chat.word_index != 0 && !erase) {
            chat.word[chat.word_index - 1] = static_cast<char>(c);
            ++chat.word_index;
        }
    }

    if (erase) {
        if (chat.column > 0) {
            out_backspaces(1);
            --chat.column;
            if (chat.word_index > 0) --chat.word_index;
        }
        return;
    }

    if (chat.width != 0 && chat.column >= chat.width && c != kKeyEnter) {
        // The line is full: the word, with c as its last character, moves on.
        word_from_blank = chat.word_index != 0;
        if (!word_from_blank) {
            chat.word[0] = static_cast<char>(c);
            chat.word_index = 2;
        }
        chat_wrap();
    } else {
        show(c);
        ++chat.column;
    }

    if (c == kKeyEnter) {
        crt::putchar('\n');
        if (!DoorState.local_mode) com_put_char('\n');
        chat.column = 0;
        chat.word_index = 0;
        chat.word[0] = '\0';
    }
}

void chat_wrap() {
    ChatStateRecord& chat = ChatState;
    const int8_t length = chat.word_index > 0 ? static_cast<int8_t>(chat.word_index - 1) : 0;
    chat.word[length] = '\0';
    // What of the word is shown already, and the blank in front of it; its
    // newest character is not shown yet.
    if (word_from_blank) out_backspaces(length);
    out_both("\r\n");
    out_both(chat.word);
    ++DoorState.line_count;
    chat.column = length;
    chat.word_index = 0;
    chat.word[0] = '\0';
    word_from_blank = false;
}

void chat_timer(int16_t begin) {
    if (begin) {
        ChatState.started = crt::time(nullptr);
        return;
    }
    ChatState.ended = crt::time(nullptr);
    const int32_t minutes = clock_difference(ChatState.ended, ChatState.started) / 60;
    DoorState.time_adjust = word_within(int32_t{DoorState.time_adjust} + minutes);
    check_time_left();
}
