// The machine options, which stand before the door's own arguments:
//   quillo [machine options] [--] [configuration file]
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pc/dos/dos_kernel.h"

namespace pc::host {

enum class ScreenMode { kAuto, kTerminal, kHeadless };
// The node's console socket: auto offers it when the door has no terminal.
enum class ConsoleMode { kAuto, kOn, kOff };

struct Options {
    DriveMap drives = DriveMap::standard();
    ScreenMode screen = ScreenMode::kAuto;
    double clock_rate = 1.0;
    // What COM1 to COM4 are wired to, as given (empty: no such port).
    std::array<std::string, 4> com;
    std::string telnet = "auto";
    std::string charset = "cp437";
    // How long a DOS lock call waits for a range another process holds.
    int lock_timeout_seconds = 10;
    bool speaker = true;
    ConsoleMode console = ConsoleMode::kAuto;
    std::string console_dir;  // empty: the default folder
    bool show_help = false;
    bool show_version = false;
    // The door's argv: the program name, then what follows the options.
    std::vector<char*> program_args;
};

// Fills *options from the command line; false with *error set on a bad option.
bool parse_options(int argc, char* argv[], Options* options, std::string* error);
std::string usage_text();

}  // namespace pc::host
