// The machine options, which stand before the door's own arguments:
//   quillo [machine options] [--] [configuration file]
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pc/dos/dos_kernel.h"

namespace host {

enum class ScreenMode { kAuto, kTerminal, kHeadless };
// The node's monitor socket (--console): auto offers it when the door has no terminal.
enum class MonitorSocketMode { kAuto, kOn, kOff };

struct Options {
    pc::DriveMap drives = pc::DriveMap::standard();
    ScreenMode screen = ScreenMode::kAuto;
    double clock_rate = 1.0;
    // What COM1 to COM4 are wired to, as given (empty: no such port).
    std::array<std::string, 4> com;
    std::string telnet = "auto";
    std::string charset = "cp437";
    // How long a DOS lock call waits for a range another process holds.
    int lock_timeout_seconds = 10;
    bool speaker = true;
    // The drop-file folder in place of QUILLO.CNF's line 1 (empty: that one),
    // with {node} already replaced by the node number.
    std::string drop_dir;
    // The drop file to read: DOOR.SYS, DOOR32.SYS, CHAIN.TXT, DORINFO (the
    // DORINFOn.DEF there is) or DORINFOn.DEF (empty: whichever is there, the
    // newest when several are).
    std::string drop_file;
    // The sysop's name, in code page 437, where the drop file gives none, or
    // always (empty: the drop file's).
    std::string sysop_name;
    bool sysop_name_always = false;
    // The node number where the drop file gives none (0: not given).
    int node = 0;
    // Where the time credit goes: host-record, moduser or door-sys.
    std::string credit = "host-record";
    // The sysop's log, a host path (empty: no log).
    std::string log_path;
    // How long a listen: wiring waits for its caller.
    int listen_timeout_seconds = 60;
    MonitorSocketMode monitor_socket = MonitorSocketMode::kAuto;
    std::string monitor_socket_dir;  // empty: the default folder
    bool show_help = false;
    bool show_version = false;
    // The door's argv: the program name, then what follows the options.
    std::vector<char*> program_args;
};

// Fills *options from the command line; false with *error set on a bad option.
// A bare number as the only argument after the options is the node number,
// and the door then gets no argument (the way Magicka starts a door).
bool parse_options(int argc, char* argv[], Options* options, std::string* error);
std::string usage_text();

}  // namespace host
