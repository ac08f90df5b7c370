// Console input: the merged key reader every wait goes through, the line
// editor and the press-any-key prompt.
#pragma once

#include <cstdint>

// 0 no key; 1-255 a character; 256 + scan code an extended local key (only
// 359, Ctrl-F10, comes back from get_key); -2 the status page was switched.
using KeyCode = int16_t;

constexpr KeyCode kKeyNone = 0;
constexpr KeyCode kKeyBackspace = 8;
constexpr KeyCode kKeyCtrlK = 11;
constexpr KeyCode kKeyEnter = 13;
constexpr KeyCode kKeyCtrlX = 24;
constexpr KeyCode kKeyEscape = 27;
constexpr KeyCode kKeyDelete = 127;
constexpr KeyCode kKeyCtrlF10 = 359;
constexpr KeyCode kKeyStatusPage = -2;

// Whether a key is waiting in the BIOS keyboard buffer (int 16h, 01h),
// left there; its key word (scan code high, ASCII low) in key_word when given.
bool local_key_waiting(uint16_t* key_word);
KeyCode kbd_read();
// One key from the caller: the next byte of the ring, -1 when there is none.
// A key's escape sequence (ESC [ parameters final, ESC O letter: arrows,
// Home, End, function keys) is taken whole and gives 0; an ESC with nothing
// of a sequence behind it comes back as 27. The Enter that picked the door
// on the BBS's menu gives 0 too: an Enter alone (CR, LF, CR LF or CR NUL)
// that comes first, before the first prompt is drawn or within half a
// second of the door's start.
int16_t take_caller_key();
// DoorState.menu_enter_watch.
constexpr uint8_t kMenuEnterDone = 0;
constexpr uint8_t kMenuEnterWatched = 1;
constexpr uint8_t kMenuEnterAfterCr = 2;
// The door has drawn a prompt and waits for its answer: an Enter alone that
// came before the first one is the menu's, however long ago it came.
void prompt_drawn();
KeyCode key_pending();
KeyCode get_key();
void input_line(char* buffer);
void press_any_key();
