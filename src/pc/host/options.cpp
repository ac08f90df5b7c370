/*
 * Turns the command line into an Options record and holds the help text. parse_options() walks the
 * arguments from left to right, handles plain switches itself and uses take_value() for options
 * with a value, which may move the index on by one. Values are checked as they are met, and the
 * first bad one ends the parse with an error text. What follows the machine options is passed on
 * unchanged as the door's own argument list.
 */
#include "pc/host/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pc::host {

namespace {

// "--name=value" or "--name value"; advances *index past what it used.
bool take_value(int argc, char* argv[], int* index, const char* name, std::string* value) {
    // On a match *index is left on the last argument used, so the caller's loop increment steps
    // past it. On false neither *index nor *value has changed, and the next name can be tried.
    const char* arg = argv[*index];
    size_t length = std::strlen(name);
    // This compares only the prefix; the character after it decides below. "--driver" passes here
    // for "--drive" but is then refused, as 'r' is neither '=' nor the end.
    if (std::strncmp(arg, name, length) != 0) return false;
    // An empty value is accepted here: "--com1=" gives "".
    if (arg[length] == '=') {
        *value = arg + length + 1;
        return true;
    }
    // The next argument is taken whatever it looks like, even if it starts with "--". With no next
    // argument the result is false, and parse_options() reports the option as unknown.
    if (arg[length] == '\0' && *index + 1 < argc) {
        *value = argv[++*index];
        return true;
    }
    return false;
}

bool parse_drive(const std::string& value, DriveMap* drives, std::string* error) {
    // X=DIRECTORY or X:=DIRECTORY
    size_t equals = value.find('=');
    // The '=' stands at 1 in "C=/srv" and at 2 in "C:=/srv"; at 2 the character before it must be
    // the colon. An empty value has no '=' and fails on the first test, before value[0] is looked
    // at.
    if (equals == std::string::npos || equals == 0 || equals > 2 ||
        !std::isalpha(static_cast<unsigned char>(value[0])) || (equals == 2 && value[1] != ':')) {
        *error = "--drive wants LETTER=DIRECTORY, as in --drive C=/srv/bbs (got '" + value + "')";
        return false;
    }
    std::string directory = value.substr(equals + 1);
    std::error_code failure;
    // With an error_code the check does not throw on a file system error: a path that cannot be
    // examined counts as no directory.
    if (!std::filesystem::is_directory(directory, failure)) {
        *error = "--drive " + value + ": '" + directory + "' is not a directory";
        return false;
    }
    // Upper and lower case name the same drive: 'c' becomes 'C', and 'C' - 'A' is slot 2.
    int letter = std::toupper(static_cast<unsigned char>(value[0])) - 'A';
    // A relative directory is fixed against the working directory of this moment, so a later
    // change of directory does not move the drive. "." and ".." are resolved as text only, without
    // following symbolic links. A letter given twice keeps its last directory.
    drives->roots[static_cast<size_t>(letter)] =
        std::filesystem::absolute(directory).lexically_normal().string();
    return true;
}

}  // namespace

// On false *options may be half filled, as the options before the bad one are already stored. A
// help or version switch only sets its flag, so a bad option after it still fails the parse.
bool parse_options(int argc, char* argv[], Options* options, std::string* error) {
    options->program_args.clear();
    // The list holds pointers into argv, not copies, so argv must outlive it. The literal stands
    // in for an empty argv and must not be written to.
    options->program_args.push_back(argc > 0 ? argv[0] : const_cast<char*>("quillo"));
    bool drives_given = false;
    int index = 1;
    for (; index < argc; ++index) {
        const char* arg = argv[index];
        std::string value;
        if (std::strcmp(arg, "--") == 0) {
            // Steps past the "--" itself, so the door does not see it and can be given arguments
            // that start with "--".
            ++index;
            break;
        }
        if (std::strncmp(arg, "--", 2) != 0) break;  // the door's arguments start here
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->show_help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options->show_version = true;
        } else if (std::strcmp(arg, "--headless") == 0) {
            options->screen = ScreenMode::kHeadless;
        } else if (std::strcmp(arg, "--terminal") == 0) {
            options->screen = ScreenMode::kTerminal;
        } else if (std::strcmp(arg, "--no-speaker") == 0) {
            options->speaker = false;
        } else if (take_value(argc, argv, &index, "--drive", &value)) {
            // Only the first --drive clears the map. "--drive C=/a --drive D=/b" thus leaves C:
            // and D: mapped, while a single "--drive D=/b" leaves no C: at all.
            if (!drives_given) options->drives = DriveMap{};  // a map given replaces the default
            drives_given = true;
            if (!parse_drive(value, &options->drives, error)) return false;
        } else if (take_value(argc, argv, &index, "--clock-rate", &value)) {
            char* end = nullptr;
            double rate = std::strtod(value.c_str(), &end);
            // Refuses text without a number, and trailing characters as in "60x". !(rate > 0) also
            // catches NaN, for which every comparison is false, and the upper limit catches
            // infinity.
            if (end == value.c_str() || *end != '\0' || !(rate > 0) || rate > 100000) {
                *error = "--clock-rate wants a positive number, as in --clock-rate 60 (got '" + value + "')";
                return false;
            }
            options->clock_rate = rate;
        } else if (take_value(argc, argv, &index, "--lock-timeout", &value)) {
            char* end = nullptr;
            long seconds = std::strtol(value.c_str(), &end, 10);
            // A number too large for a long comes back from strtol as LONG_MAX and so fails the
            // upper limit. 0 is allowed.
            if (end == value.c_str() || *end != '\0' || seconds < 0 || seconds > 3600) {
                *error = "--lock-timeout wants seconds from 0 to 3600, as in --lock-timeout 10 (got '" +
                         value + "')";
                return false;
            }
            options->lock_timeout_seconds = static_cast<int>(seconds);
        } else if (take_value(argc, argv, &index, "--telnet", &value)) {
            // The value is kept as text; the three words are the ones parse_telnet_mode() accepts.
            if (value != "on" && value != "off" && value != "auto") {
                *error = "--telnet wants on, off or auto (got '" + value + "')";
                return false;
            }
            options->telnet = value;
        } else {
            bool matched = false;
            // The loop has to stop at the first match: the index may by then stand on the option's
            // value, which must not be tested as another option. Port 0 is --com1, and --com5
            // matches nothing.
            for (int port = 0; port < 4 && !matched; ++port) {
                std::string name = "--com" + std::to_string(port + 1);
                if (take_value(argc, argv, &index, name.c_str(), &value)) {
                    // The wiring is stored unchecked, and a second one for the same port replaces
                    // the first.
                    options->com[static_cast<size_t>(port)] = value;
                    matched = true;
                }
            }
            if (!matched) {
                *error = std::string("unknown option '") + arg + "' (see quillo --help)";
                return false;
            }
        }
    }
    // The index stands on the door's first argument here, or at argc when there is none.
    for (; index < argc; ++index) options->program_args.push_back(argv[index]);
    // The closing null makes the list a normal C argv, and boot() takes size() - 1 as its argc.
    // "quillo --headless A.CNF" gives "quillo", "A.CNF" and null, so argc is 2.
    options->program_args.push_back(nullptr);
    return true;
}

// The defaults and forms named here are plain text, so a change to parse_options() or to the
// defaults in Options has to be made here as well.
std::string usage_text() {
    return "usage: quillo [machine options] [--] [CONFIG]\n"
           "\n"
           "QUILLO asks the caller for comments on the door, appends them to comment.txt\n"
           "in the current directory and credits the caller with extra minutes.\n"
           "CONFIG is the door's configuration file (default QUILLO.CNF).\n"
           "\n"
           "Machine options:\n"
           "  --drive X=DIR      map DOS drive X: to host directory DIR (repeatable); a map\n"
           "                     given replaces the default, which is C: = / (so C:\\BBS is\n"
           "                     /BBS, matched without regard to case, and the current\n"
           "                     directory is the one quillo was started in)\n"
           "  --headless         keep the local screen in memory only, even on a terminal\n"
           "  --terminal         draw the local screen on the controlling terminal (default\n"
           "                     when there is one and no COM port is wired to stdio)\n"
           "  --clock-rate N     run the machine's clock N times as fast as real time, to\n"
           "                     try time limits quickly (--clock-rate 60: 4 minutes in 4 s)\n"
           "  --comN WIRING      wire COM1..COM4 (N = 1..4) to the caller's line:\n"
           "                       stdio               standard input and output\n"
           "                       fd:N                an inherited descriptor (socket or tty)\n"
           "                       tcp:HOST:PORT       connect to a TCP port\n"
           "                       listen:[ADDR:]PORT  wait for one caller on a TCP port\n"
           "                                           (default address 127.0.0.1)\n"
           "                       serial:DEVICE       a serial device, e.g. /dev/ttyS0\n"
           "                     COM3 and COM4 also take their place: --com3 WIRING@BASE,IRQ\n"
           "                     (hexadecimal base, as in --com3 stdio@3E8,5)\n"
           "  --telnet MODE      telnet on a socket line: on, off, or auto (off for a peer\n"
           "                     on the loopback address, on otherwise; the default)\n"
           "  --lock-timeout S   give up after S seconds (default 10) waiting for a file\n"
           "                     lock another program holds on comment.txt or a host\n"
           "                     record; the call goes on serving the line meanwhile\n"
           "  --no-speaker       keep the PC speaker silent (default: the terminal bell)\n"
           "  --help             this text\n"
           "  --version          the version\n";
}

}  // namespace pc::host
