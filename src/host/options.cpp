/*
 * Turns the command line into an Options record, and writes the --help text, both from one table,
 * so that an option and its help stay together. read_command_line() splits the arguments and hands
 * over an option's index in the table; the entry's apply function checks the value and stores it,
 * or refuses it with a message. What depends on several options waits until all of them are read:
 * the sysop's name that --sysop-name-always needs, a bare node number, and the {node} marks in the
 * drop folder. The order of options therefore matters only where two of them set the same field.
 */
#include "host/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "host/command_line.h"
#include "host/lines/charset.h"

namespace host {

namespace {

// What the apply functions share during one parse. drives_given tells the first --drive from the
// later ones.
struct ParseState {
    Options* options;
    bool drives_given = false;
};

// One machine option. name, short_name and needs are how it is read (see
// CommandOption); synopsis and help make its lines in --help (synopsis
// nullptr: described with the option before).
struct OptionEntry {
    const char* name;
    char short_name;
    // nullptr for an option that takes no value; otherwise the words for what it wants.
    const char* needs;
    const char* synopsis;
    const char* help;
    // Stores the value in the options and returns true, or sets *error and returns false. A plain
    // function pointer, so that the table can be constexpr.
    bool (*apply)(ParseState& state, const std::string& value, std::string* error);
};

bool apply_drive(ParseState& state, const std::string& value, std::string* error) {
    // Only the first --drive empties the map; later ones add to it, and a letter given twice keeps
    // its last directory.
    if (!state.drives_given) state.options->drives = pc::DriveMap{};  // a map given replaces the default
    state.drives_given = true;
    // X=DIRECTORY or X:=DIRECTORY
    size_t equals = value.find('=');
    // The first equals sign must be at index 1 (C=/srv) or at index 2 behind a colon (C:=/srv);
    // CD=/srv is refused. Further equals signs belong to the directory's name.
    if (equals == std::string::npos || equals == 0 || equals > 2 ||
        !std::isalpha(static_cast<unsigned char>(value[0])) || (equals == 2 && value[1] != ':')) {
        *error = "--drive wants LETTER=DIRECTORY, as in --drive C=/srv/bbs (got '" + value + "')";
        return false;
    }
    std::string directory = value.substr(equals + 1);
    std::error_code failure;
    // The form with an error code does not throw: a directory that is missing or cannot be looked
    // at is refused like a plain file, and so is the empty name in C=.
    if (!std::filesystem::is_directory(directory, failure)) {
        *error = "--drive " + value + ": '" + directory + "' is not a directory";
        return false;
    }
    // Either case gives the same slot: c and C are both 2.
    int letter = std::toupper(static_cast<unsigned char>(value[0])) - 'A';
    // Made absolute now, so that a relative directory means the one quillo was started in even if
    // the current directory changes later. The tidying works on the text alone and follows no
    // links.
    state.options->drives.roots[static_cast<size_t>(letter)] =
        std::filesystem::absolute(directory).lexically_normal().string();
    return true;
}

bool apply_clock_rate(ParseState& state, const std::string& value, std::string* error) {
    char* end = nullptr;
    double rate = std::strtod(value.c_str(), &end);
    // Text left behind the number, as in 60x, is refused. The test is written !(rate > 0) because
    // a NaN, which strtod() accepts, fails every comparison and would slip through rate <= 0;
    // infinity falls to the upper bound. 100000 itself is allowed.
    if (end == value.c_str() || *end != '\0' || !(rate > 0) || rate > 100000) {
        *error = "--clock-rate wants a positive number, as in --clock-rate 60 (got '" + value + "')";
        return false;
    }
    state.options->clock_rate = rate;
    return true;
}

// Takes value into *target when it is one of the choices; otherwise the
// error names them: "--telnet wants on, off or auto (got 'x')".
bool one_of(const char* option, std::initializer_list<const char*> choices, const std::string& value,
            std::string* target, std::string* error) {
    // The match is exact, so ON is refused where on is wanted. *target keeps its old value on a
    // refusal.
    if (std::find(choices.begin(), choices.end(), value) == choices.end()) {
        *error = std::string(option) + " wants ";
        for (const char* const* choice = choices.begin(); choice != choices.end(); ++choice) {
            // Nothing goes before the first choice, " or " before the last and a comma before
            // those between.
            if (choice != choices.begin()) *error += choice + 1 == choices.end() ? " or " : ", ";
            *error += *choice;
        }
        *error += " (got '" + value + "')";
        return false;
    }
    *target = value;
    return true;
}

// The word itself is kept, not an enum, so whoever reads the field compares it with these same
// spellings.
bool apply_telnet(ParseState& state, const std::string& value, std::string* error) {
    return one_of("--telnet", {"on", "off", "auto"}, value, &state.options->telnet, error);
}

bool apply_charset(ParseState& state, const std::string& value, std::string* error) {
    return one_of("--charset", {"cp437", "utf8", "utf8-in", "auto"}, value, &state.options->charset, error);
}

// The table holds plain function pointers, which cannot carry a port number, so each port gets its
// own instance; --com3 fills com[2]. The wiring is stored as written and not checked here.
template <int kPort>
bool apply_com(ParseState& state, const std::string& value, std::string*) {
    state.options->com[kPort - 1] = value;
    return true;
}

// A whole decimal number from low to high.
bool whole_number(const std::string& value, long low, long high, long* number) {
    // Digits alone: no sign, blank or point. At most nine of them keeps the value to 999999999,
    // which fits even a 32-bit long, so stol() cannot throw. Leading zeros are accepted: 007 is 7.
    // *number is set even when the range test then fails, so it counts only after a true result.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *number = std::stol(value);
    return *number >= low && *number <= high;
}

// Kept with its {node} marks; parse_options() fills them in at the end, because --node may come
// after --drop-dir.
bool apply_drop_dir(ParseState& state, const std::string& value, std::string*) {
    state.options->drop_dir = value;
    return true;
}

// door.sys, door32.sys, chain.txt or dorinfoN.def, also without the
// extension, in any case; dorinfo alone is the DORINFOn.DEF there is.
bool apply_drop_file(ParseState& state, const std::string& value, std::string* error) {
    // Compared in lower case, while the stored name is one fixed upper-case spelling, so that
    // door, Door.Sys and DOOR.SYS all give DOOR.SYS.
    std::string name = value;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "door32" || name == "door32.sys") {
        state.options->drop_file = "DOOR32.SYS";
    } else if (name == "door" || name == "door.sys") {
        state.options->drop_file = "DOOR.SYS";
    } else if (name == "chain" || name == "chain.txt") {
        state.options->drop_file = "CHAIN.TXT";
    } else if (name == "dorinfo") {
        // Kept without a number or extension, which sets it apart from a numbered name such as
        // DORINFO1.DEF.
        state.options->drop_file = "DORINFO";
    } else if (name.size() >= 8 && name.compare(0, 7, "dorinfo") == 0 && name[7] >= '1' && name[7] <= '9' &&
               (name.size() == 8 || name.compare(8, std::string::npos, ".def") == 0)) {
        // Takes one digit from 1 to 9: dorinfo3 and Dorinfo3.Def both give DORINFO3.DEF, while
        // dorinfo0, dorinfo12.def and dorinfo.def are refused.
        state.options->drop_file = std::string("DORINFO") + name[7] + ".DEF";
    } else {
        *error =
            "--drop-file wants door.sys, door32.sys, chain.txt or dorinfo1.def (or door, door32, chain, "
            "dorinfo; dorinfoN.def for RBBS's node N) (got '" +
            value + "')";
        return false;
    }
    return true;
}

// The longest sysop's name the door keeps.
constexpr size_t kSysopNameLimit = 31;

// The name as the sysop wrote it (UTF-8 on today's systems, code page 437
// bytes where it is no UTF-8), in code page 437, which is what the door
// shows; without blanks around it.
bool apply_sysop_name(ParseState& state, const std::string& value, std::string* error) {
    // Blanks and tabs around the name are cut before the control characters are looked for, so a
    // tab is refused only inside the name. A value of nothing but blanks becomes empty and fails
    // the length test below.
    size_t first = value.find_first_not_of(" \t");
    size_t last = value.find_last_not_of(" \t");
    std::string name = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    // The cast keeps bytes from 0x80 up, which are negative where char is signed, from being taken
    // for control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            *error = "--sysop-name wants a name of letters, with no control characters";
            return false;
        }
    // The buffer has room beyond the name's own length for what the decoder may add.
    std::vector<uint8_t> cp437(name.size() + Utf8InDecoder::kMaxGrowth);
    Utf8InDecoder decoder;
    size_t length = decoder.decode(reinterpret_cast<const uint8_t*>(name.data()), name.size(), cp437.data());
    // release() writes behind what decode() wrote, and its count is part of the name's length;
    // without it the end of a name could be lost.
    length += decoder.release(cp437.data() + length);
    if (length == 0) {
        *error = "--sysop-name needs a name";
        return false;
    }
    // Measured after the conversion, so it counts characters as the door shows them: an e with an
    // acute accent is two bytes in UTF-8 but one here.
    if (length > kSysopNameLimit) {
        *error = "--sysop-name wants a name of at most " + std::to_string(kSysopNameLimit) +
                 " characters (got '" + value + "')";
        return false;
    }
    state.options->sysop_name.assign(reinterpret_cast<const char*>(cp437.data()), length);
    return true;
}

// Whether there is a name to use is checked in parse_options() after the last option, so the two
// sysop options may come in either order.
bool apply_sysop_name_always(ParseState& state, const std::string&, std::string*) {
    state.options->sysop_name_always = true;
    return true;
}

// The limit for --node and for a bare node number alike. The message in apply_node() spells the
// number out, so a change has to be made there too.
constexpr long kHighestNode = 32767;

// 0 is refused because the options use it for no node given, as the {node} check in
// parse_options() shows.
bool apply_node(ParseState& state, const std::string& value, std::string* error) {
    long node = 0;
    if (!whole_number(value, 1, kHighestNode, &node)) {
        *error = "--node wants a node number from 1 to 32767 (got '" + value + "')";
        return false;
    }
    state.options->node = static_cast<int>(node);
    return true;
}

bool apply_credit(ParseState& state, const std::string& value, std::string* error) {
    return one_of("--credit", {"host-record", "moduser", "door-sys"}, value, &state.options->credit, error);
}

// The path is only noted; nothing is opened here, so a file that cannot be written does not fail
// the parse.
bool apply_log(ParseState& state, const std::string& value, std::string*) {
    state.options->log_path = value;
    return true;
}

// From one second to one day. 0 is refused here, while --lock-timeout allows it.
bool apply_listen_timeout(ParseState& state, const std::string& value, std::string* error) {
    long seconds = 0;
    if (!whole_number(value, 1, 86400, &seconds)) {
        *error = "--listen-timeout wants seconds from 1 to 86400 (got '" + value + "')";
        return false;
    }
    state.options->listen_timeout_seconds = static_cast<int>(seconds);
    return true;
}

// Sets the same field as apply_terminal(), so of --headless and --terminal the last one given
// wins.
bool apply_headless(ParseState& state, const std::string&, std::string*) {
    state.options->screen = ScreenMode::kHeadless;
    return true;
}

bool apply_terminal(ParseState& state, const std::string&, std::string*) {
    state.options->screen = ScreenMode::kTerminal;
    return true;
}

bool apply_no_speaker(ParseState& state, const std::string&, std::string*) {
    state.options->speaker = false;
    return true;
}

bool apply_console(ParseState& state, const std::string& value, std::string* error) {
    std::string mode;
    // The word goes to a local string, since the option is kept as an enum. After this check it
    // can be only one of the three, so what is neither on nor off below is auto.
    if (!one_of("--console", {"on", "off", "auto"}, value, &mode, error)) return false;
    state.options->monitor_socket = mode == "on"    ? MonitorSocketMode::kOn
                                    : mode == "off" ? MonitorSocketMode::kOff
                                                    : MonitorSocketMode::kAuto;
    return true;
}

bool apply_console_dir(ParseState& state, const std::string& value, std::string*) {
    state.options->monitor_socket_dir = value;
    return true;
}

// 0 is a valid value here. A number too large for a long needs no check of its own: strtol() then
// returns the largest or smallest long, which the range refuses. Unlike whole_number() this
// accepts a plus sign or blanks in front.
bool apply_lock_timeout(ParseState& state, const std::string& value, std::string* error) {
    char* end = nullptr;
    long seconds = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || seconds < 0 || seconds > 3600) {
        *error = "--lock-timeout wants seconds from 0 to 3600 (got '" + value + "')";
        return false;
    }
    state.options->lock_timeout_seconds = static_cast<int>(seconds);
    return true;
}

// Just a mark for the caller, who has to look at it. The checks at the end of parse_options() do
// not, so --help together with --sysop-name-always and no name is still an error.
bool apply_help(ParseState& state, const std::string&, std::string*) {
    state.options->show_help = true;
    return true;
}

bool apply_version(ParseState& state, const std::string&, std::string*) {
    state.options->show_version = true;
    return true;
}

// usage_text() starts a new indented line at each line break. A help text must not end in one, or
// a line of blanks would follow it. This one stands under com1 for the four ports; the entries of
// the other three have no synopsis and are passed over.
const char kComHelp[] =
    "wire COM1..COM4 (N = 1..4) to the caller's line:\n"
    "  stdio               standard input and output\n"
    "  fd:N                a descriptor left open (socket, tty)\n"
    "  tcp:HOST:PORT       connect to a TCP port\n"
    "  listen:[ADDR:]PORT  wait for one caller on a TCP port\n"
    "                      (default address 127.0.0.1)\n"
    "  serial:DEVICE       a serial device, e.g. /dev/ttyS0\n"
    "COM3 and COM4 also take their place: --com3 WIRING@BASE,IRQ\n"
    "(hexadecimal base, as in --com3 stdio@3E8,5)";

// The order of --help.
constexpr OptionEntry kOptionTable[] = {
    {"drive", 0, "LETTER=DIRECTORY", "--drive X=DIR",
     "map DOS drive X: to host directory DIR (repeatable); a map\n"
     "given replaces the default, which is C: = / (so C:\\BBS is\n"
     "/BBS, matched without regard to case, and the current\n"
     "directory is the one quillo was started in)",
     apply_drive},
    {"headless", 0, nullptr, "--headless", "keep the local screen in memory only, even on a terminal",
     apply_headless},
    {"terminal", 0, nullptr, "--terminal",
     "draw the local screen on the controlling terminal (default\n"
     "when there is one and no COM port is wired to stdio)",
     apply_terminal},
    {"clock-rate", 0, "a number", "--clock-rate N",
     "run the machine's clock N times as fast as real time, to\n"
     "try time limits quickly (--clock-rate 60: 4 minutes in 4 s)",
     apply_clock_rate},
    {"com1", 0, "a wiring", "--comN WIRING", kComHelp, apply_com<1>},
    {"com2", 0, "a wiring", nullptr, nullptr, apply_com<2>},
    {"com3", 0, "a wiring", nullptr, nullptr, apply_com<3>},
    {"com4", 0, "a wiring", nullptr, nullptr, apply_com<4>},
    {"telnet", 0, "on, off or auto", "--telnet MODE",
     "telnet on a socket line: on, off, or auto (off for a peer\n"
     "on the loopback address until it sends a telnet command,\n"
     "on otherwise; the default)",
     apply_telnet},
    {"listen-timeout", 0, "a number of seconds", "--listen-timeout S",
     "how long a listen: wiring waits for its caller before\n"
     "QUILLO gives up with exit code 1 (default 60 seconds)",
     apply_listen_timeout},
    {"drop-dir", 0, "a directory", "--drop-dir DIR",
     "where the drop file (DOOR.SYS or DOOR32.SYS) and the host's\n"
     "records are, in place of QUILLO.CNF's line 1, so that one\n"
     "QUILLO.CNF serves every node; {node} in DIR is the node\n"
     "number (--drop-dir /bbs/node{node} --node 2)",
     apply_drop_dir},
    {"drop-file", 0, "door.sys, door32.sys, chain.txt or dorinfo1.def", "--drop-file NAME",
     "the drop file to read: door.sys, door32.sys, chain.txt or\n"
     "dorinfo1.def (also door, door32, chain, dorinfo; any case;\n"
     "dorinfoN.def for RBBS's node N); without it QUILLO reads\n"
     "the one there is, and the newest when several are (a BBS\n"
     "may leave old ones), of files written together the richest",
     apply_drop_file},
    {"sysop-name", 0, "a name", "--sysop-name NAME",
     "the sysop's name where the drop file gives none (DOOR32.SYS\n"
     "never does): the greeting's \"Thank you, NAME <<SysOp>>\",\n"
     "chat and the shell; at most 31 characters",
     apply_sysop_name},
    {"sysop-name-always", 0, nullptr, "--sysop-name-always",
     "use --sysop-name's NAME also where the drop file gives one\n"
     "(WWIV's default is \"The New Sysop\")",
     apply_sysop_name_always},
    {"node", 0, "a node number", "--node N",
     "the node number where the drop file gives none; a bare\n"
     "number as the only argument is the same (quillo 2)",
     apply_node},
    {"credit", 0, "host-record, moduser or door-sys", "--credit TARGET",
     "where the time credit goes: host-record (PCBOARD.SYS or\n"
     "ZELDOS.DAT per QUILLO.CNF line 3; the default), moduser\n"
     "(MODUSER.DAT, line 9 the minutes), door-sys (DOOR.SYS\n"
     "line 42 rewritten)",
     apply_credit},
    {"log", 0, "a file", "--log FILE",
     "append a line for each event of the call (arrival, lines\n"
     "logged, the credit, the end, start-up failures) to FILE,\n"
     "a regular file (made if missing)",
     apply_log},
    {"charset", 0, "cp437, utf8, utf8-in or auto", "--charset SET",
     "the caller's character set: cp437 (the default), utf8\n"
     "(translated both ways on the line), utf8-in (only the\n"
     "caller's keys, behind a BBS that translates the door's\n"
     "output), or auto (found out: telnet CHARSET, the terminal\n"
     "type, then the cursor's move over a zero-width character)",
     apply_charset},
    {"lock-timeout", 0, "a number of seconds", "--lock-timeout S",
     "give up after this long (default 10) waiting for a lock\n"
     "another program holds on comment.txt or a host record;\n"
     "the line is served meanwhile",
     apply_lock_timeout},
    {"no-speaker", 0, nullptr, "--no-speaker", "keep the PC speaker silent (default: the terminal bell)",
     apply_no_speaker},
    {"console", 0, "on, off or auto", "--console MODE",
     "the node's console for quillo monitor: its local screen\n"
     "and keyboard on a Unix socket: on, off, or auto (on\n"
     "whenever the local screen is not drawn: no terminal, or\n"
     "one too small or gone; the default)",
     apply_console},
    {"console-dir", 0, "a folder", "--console-dir DIR",
     "the folder of --console's socket, created mode 0700\n"
     "(default $XDG_RUNTIME_DIR/quillo, else /tmp/quillo-UID);\n"
     "the socket is DIR/nodeN-HASH.sock, HASH naming the BBS\n"
     "by its folder (the drop folder less the node's part)",
     apply_console_dir},
    {"help", 'h', nullptr, "-h, --help", "this text", apply_help},
    {"version", 'V', nullptr, "-V, --version", "the version", apply_version},
};

// The options as the command line reader takes them.
constexpr auto kCommandOptions = [] {
    // Entry n here is entry n of the table, an order that parse_options() relies on when it uses
    // the reader's index to find the apply function. Built at compile time from the table, so the
    // two cannot drift apart.
    std::array<CommandOption, std::size(kOptionTable)> options{};
    for (size_t index = 0; index < options.size(); ++index) {
        const OptionEntry& entry = kOptionTable[index];
        options[index] = {entry.name, entry.short_name, entry.needs};
    }
    return options;
}();

}  // namespace

// Returns false with *error set at the first thing refused. *options may by then hold the values
// read before it, so it is not to be used after a failure.
bool parse_options(int argc, char* argv[], Options* options, std::string* error) {
    options->program_args.clear();
    // program_args is laid out like an argv for the door: the program's name, the operands, then a
    // null pointer. It holds pointers and not copies, so the strings of argv must outlive it. A
    // caller may pass no arguments at all, hence the fallback name.
    options->program_args.push_back(argc > 0 ? argv[0] : const_cast<char*>("quillo"));

    ParseState state{options};
    // Kept apart from program_args until the reading is over, because a single operand may turn
    // out to be a node number.
    std::vector<char*> door_args;
    const CommandLine line{kCommandOptions, Operands::kEndOptions, " (see quillo --help)"};
    if (!read_command_line(
            argc, argv, line,
            [&state](size_t option, const std::string& value, std::string* refusal) {
                // The index is that of kCommandOptions, which is also the table's.
                return kOptionTable[option].apply(state, value, refusal);
            },
            [&door_args](char* operand, std::string*) {
                door_args.push_back(operand);
                return true;
            },
            error))
        return false;
    if (options->sysop_name_always && options->sysop_name.empty()) {
        *error = "--sysop-name-always needs --sysop-name NAME";
        return false;
    }
    long bare_node = 0;
    // With quillo 2 the node is 2 and no operand is left, so the door sees no configuration file
    // named. This overrides a --node given as well. A number out of range, such as 40000, or a
    // number beside a second operand is left to the door as it stands.
    if (door_args.size() == 1 && whole_number(door_args.front(), 1, kHighestNode, &bare_node)) {
        options->node = static_cast<int>(bare_node);
        door_args.clear();
    }
    options->program_args.insert(options->program_args.end(), door_args.begin(), door_args.end());
    // The closing null pointer is part of the vector, so the number of arguments is its size less
    // one.
    options->program_args.push_back(nullptr);

    const std::string kNodeMark = "{node}";
    std::string& dir = options->drop_dir;
    // Comes after the bare node number is settled, since that may be what fills the marks. With
    // node 2, /bbs/node{node} has its mark at index 9 and becomes /bbs/node2; the search goes on
    // from index 10, behind the digits, until no mark is left.
    for (size_t at = dir.find(kNodeMark); at != std::string::npos; at = dir.find(kNodeMark, at)) {
        // A missing number is an error only when there is a mark to fill; a folder without one
        // needs no node.
        if (options->node == 0) {
            *error = "--drop-dir " + dir + ": {node} needs the node number (--node N)";
            return false;
        }
        std::string number = std::to_string(options->node);
        dir.replace(at, kNodeMark.size(), number);
        at += number.size();
    }
    return true;
}

// Builds the whole text anew from the table, so a new entry there shows up without a change here.
// Only the paragraphs before and after the options are written out.
std::string usage_text() {
    std::string text =
        "usage: quillo [machine options] [--] [CONFIG]\n"
        "       quillo [machine options] NODE\n"
        "       quillo monitor [--console-dir DIR] [--bbs FOLDER] [NODE]\n"
        "       quillo monitor [--console-dir DIR] [--bbs FOLDER] --list\n"
        "       quillo comments [--since DATE] [--caller NAME] [--json] [FILE]\n"
        "\n"
        "QUILLO asks the caller for comments on the door, appends them to comment.txt\n"
        "in the current directory and credits the caller with extra minutes.\n"
        "CONFIG is the door's configuration file (default QUILLO.CNF); a bare NODE\n"
        "number instead is the node, with QUILLO.CNF as the configuration file.\n"
        "\n"
        "Machine options:\n";
    // Counts the two blanks in front of the synopsis. The help texts are broken by hand to suit
    // this column, so widening it makes their lines longer.
    constexpr size_t kHelpColumn = 21;
    for (const OptionEntry& entry : kOptionTable) {
        if (entry.synopsis == nullptr) continue;
        std::string line = std::string("  ") + entry.synopsis;
        // At least one blank must part the synopsis from its help. --listen-timeout S takes 20
        // columns with its indent and just fits; --sysop-name-always takes 21, so it gets a line
        // of its own and its help starts on the next.
        if (line.size() + 1 > kHelpColumn) {
            text += line + "\n";
            line.clear();
        }
        // Pads a short synopsis to the column, or makes a whole margin of blanks when the synopsis
        // was put on its own line.
        line.resize(kHelpColumn, ' ');
        const char* help = entry.help;
        for (;;) {
            // The first piece of help goes behind the synopsis; the later ones get a margin of
            // blanks in its place. The last piece has no line break, so its length comes from
            // strlen().
            const char* end = std::strchr(help, '\n');
            text += line;
            text.append(help, end ? static_cast<size_t>(end - help) : std::strlen(help));
            text += '\n';
            if (!end) break;
            help = end + 1;
            line.assign(kHelpColumn, ' ');
        }
    }
    text +=
        "\n"
        "quillo monitor attaches to a running node (NODE, or the only one running):\n"
        "it draws the node's local screen with its status bar and types on the node's\n"
        "keyboard, so the sysop's keys work from there (F5 runs the shell in the\n"
        "monitor's terminal). Ctrl-] detaches and leaves the door running. --list\n"
        "shows the running nodes: caller, minutes online and left, what the door does,\n"
        "and the BBS folder; --bbs names one where two BBSes run a node of that number.\n"
        "quillo comments shows what callers wrote in comment.txt (or FILE), block by\n"
        "block, in the terminal's character set or as JSON (quillo comments --help).\n";
    return text;
}

}  // namespace host
