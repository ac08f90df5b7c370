// Sysop chat: both sides type into one shared line, shown on the local screen
// and sent to the caller, with a word that would not fit on a line of 76
// characters moved whole to the next one. The time spent in chat is given
// back to the caller in whole minutes.
#pragma once

#include <cstdint>

struct ChatStateRecord {
    int8_t width;       // the wrap width; 0 turns word collection and wrapping off
    int8_t column;      // characters on the current chat line
    int8_t word_index;  // 0: no word collected; else one more than the characters in word
    char word[90];      // the word typed since the last blank
    int32_t started;    // when the chat began (library seconds)
    int32_t ended;      // when it ended
};

extern ChatStateRecord ChatState;

// Runs the whole chat: until the sysop presses Esc or Ctrl-X, or the caller
// sends Ctrl-X.
void chat_mode();
// One character code (1 to 255) from either side onto the chat line.
void chat_put_char(int16_t c);
// Moves the partial word, its newest character last, to a new line.
void chat_wrap();
// Nonzero: notes the chat's start; 0: notes its end and credits the minutes.
void chat_timer(int16_t begin);
