// The local screen as lines of text for a terminal's normal screen: what stays readable after the door ends.
//
// The rows from the first to the last that hold anything, each without its
// trailing blanks, glyphs of code page 437 as UTF-8, and the attribute's
// colours where the terminal has them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/bios/screen.h"

namespace host {

// `style` gives what selects an attribute on the terminal (empty: nothing);
// `reset` what puts the terminal's own colours back, sent at each row's end
// when a style was sent in it.
std::string screen_as_text(const pc::Screen& screen, const std::function<std::string(uint8_t)>& style,
                           const std::string& reset);

}  // namespace host
