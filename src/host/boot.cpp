#include "host/boot.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/com_wiring.h"
#include "host/descriptors.h"
#include "host/node_socket/socket_folder.h"
#include "host/node_socket/socket_server.h"
#include "host/options.h"
#include "host/real_host.h"
#include "host/signals.h"
#include "host/sysop_report.h"
#include "host/terminal/terminal.h"
#include "pc/machine.h"
#include "pc/program/crt.h"

namespace host {

namespace {

// Once the machine runs, a start-up failure the host finds ends it as the
// door's would, with code 1, told where a sysop looks.
[[noreturn]] void fail_start(pc::Machine& machine, RealHost& host, const std::string& why) {
    host.report().start_up_failed(why);
    machine.terminate(1);
}

std::string current_folder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The DOS path through which the door reaches a host file on the drives: the
// mapped drive with the longest root that holds it. Empty when none does.
std::string dos_path_of(const pc::DriveMap& drives, const std::string& host_path) {
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(host_path, failure).lexically_normal();
    if (failure) return {};
    std::string file = absolute.string();
    int best = -1;
    size_t best_length = 0;
    for (int drive = 0; drive < 26; ++drive) {
        std::string root = drives.roots[static_cast<size_t>(drive)];
        if (root.empty()) continue;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        std::string prefix = root == "/" ? "/" : root + "/";
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        if (best < 0 || prefix.size() > best_length) {
            best = drive;
            best_length = prefix.size();
        }
    }
    if (best < 0) return {};
    std::string dos = std::string(1, static_cast<char>('A' + best)) + ":\\";
    for (size_t i = best_length; i < file.size(); ++i) dos += file[i] == '/' ? '\\' : file[i];
    return dos;
}

std::unique_ptr<pc::Clock> machine_clock(const Options& options) {
    if (options.clock_rate == 1.0) return std::make_unique<pc::RealClock>();
    return std::make_unique<pc::ScaledClock>(options.clock_rate);
}

// Signals: a caller who hangs up must not kill the door with SIGPIPE (the
// line reports the loss and the door leaves through its own exit); SIGHUP
// and SIGTERM end the door through its own way out, never in the middle of
// writing a file or with the terminal left raw; Ctrl-C never ends it, from
// the keyboard or from outside.
void take_signals(RealHost& host) {
    signal(SIGPIPE, SIG_IGN);
    install_hangup_handlers();
    ignore_interrupt_signals();
    host.add_part(make_hangup_wakeup());
}

// The sysop's log: a regular file, made if missing. One that cannot be had
// costs the call nothing but the log (see SysopReport::use_log). The DOS
// path the door writes it through, empty for none.
std::string open_the_log(RealHost& host, const Options& options) {
    if (options.log_path.empty()) return {};
    std::string dos_path = dos_path_of(options.drives, options.log_path);
    if (dos_path.empty()) {
        host.report().leave_out_log(options.log_path, "not on any DOS drive (see --drive)");
        return {};
    }
    return host.report().use_log(options.log_path, options.node) ? dos_path : std::string();
}

// The door learns the machine options it acts on from its DOS environment,
// as a DOS program learns its settings. Each is set, empty when not given, so
// that the host's environment never speaks for an option.
void hand_options_to_the_door(pc::Machine& machine, const Options& options, const std::string& dos_log_path) {
    machine.dos().set_lock_wait(int64_t{options.lock_timeout_seconds} * pc::kNanosPerSecond);
    machine.set_environment("QUILLODROP", options.drop_dir);
    machine.set_environment("QUILLODROPFILE", options.drop_file);
    machine.set_environment("QUILLOSYSOP", options.sysop_name);
    machine.set_environment("QUILLOSYSOPALWAYS", options.sysop_name_always ? "1" : "");
    machine.set_environment("QUILLONODE", options.node > 0 ? std::to_string(options.node) : "");
    machine.set_environment("QUILLOCREDIT", options.credit);
    machine.set_environment("QUILLOLOG", dos_log_path);
}

// A drop file may name the caller's connection as a descriptor this process
// inherited: the door asks, the host opens a line on it, and the machine
// wires its port to the line.
void wire_what_the_door_names(RealHost& host, const Options& options) {
    host.set_com_opener([&host, &options](int port, int handle) -> pc::Line* {
        // The socket a drop file names may be where standard error goes
        // too: then nothing more is said there.
        if (same_channel(STDERR_FILENO, handle)) host.report().standard_error_is_callers_line();
        std::string why;
        if (pc::Line* line = open_com_descriptor(host, options, port, handle, &why)) return line;
        host.report().start_up_failed(why, true);  // the door says it cannot open its port
        return nullptr;
    });
}

// The local screen on the terminal QUILLO runs in, unless the caller is on
// standard input and output (it may be that terminal) or it runs headless.
void take_the_terminal(pc::Machine& machine, RealHost& host, const Options& options) {
    if (options.screen == ScreenMode::kHeadless || stdio_is_wired(options)) return;
    std::string why_not;
    // A terminal the door inherited but another program holds (a BBS
    // daemon's window, a second door on it) is left alone, and nothing is
    // written there.
    if (!Terminal::free_to_take(options.screen == ScreenMode::kTerminal, &why_not)) {
        if (options.screen == ScreenMode::kTerminal)
            fail_start(machine, host, "no terminal for the local screen: " + why_not);
        host.report().log("no local screen: " + why_not + "; quillo monitor shows it");
        return;
    }
    std::unique_ptr<Terminal> terminal = Terminal::open(&why_not, host.steady_clock());
    if (!terminal && options.screen == ScreenMode::kTerminal)
        fail_start(machine, host, "no terminal for the local screen: " + why_not);
    // A sysop at a terminal QUILLO cannot draw on should know why the screen
    // stays empty, and that what is typed there is not read; run from a
    // service there is nobody to tell.
    if (!terminal && isatty(STDERR_FILENO))
        host.report().note("no local screen (" + why_not +
                           "); running without one. Keys typed here do not reach the door; quillo monitor "
                           "shows it on another terminal");
    host.set_terminal(std::move(terminal));
}

// The node's monitor socket (--console): in auto mode, only for a node whose
// local screen is not drawn (or no longer can be).
void offer_the_monitor_socket(pc::Machine& machine, RealHost& host, const Options& options) {
    if (options.monitor_socket == MonitorSocketMode::kOff) return;
    std::string directory =
        options.monitor_socket_dir.empty() ? node_socket::default_folder() : options.monitor_socket_dir;
    // The BBS is told by the folder of its drop files, else by the door's.
    std::string place = options.drop_dir.empty() ? "." : options.drop_dir;
    if (place[0] != '/') place = current_folder() + "/" + place;
    auto socket = std::make_unique<node_socket::SocketServer>(
        machine, directory, place, [&host](const std::string& line) { host.report().tell(line); },
        host.steady_clock());
    if (options.monitor_socket == MonitorSocketMode::kAuto && host.terminal() != nullptr) socket->hold_back();
    host.set_monitor_socket(std::move(socket));
}

}  // namespace

int boot(int argc, char* argv[], ProgramEntry program) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) {
        SysopReport report;
        if (!options.log_path.empty()) report.use_log(options.log_path, options.node);
        report.start_up_failed(error);
        return 1;
    }
    if (options.show_help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (options.show_version) {
        std::puts("QUILLO " QUILLO_VERSION);
        return 0;
    }

    std::unique_ptr<pc::Clock> clock = machine_clock(options);
    RealHost host(*clock, options.speaker, pc::real_steady_clock());
    // Whether standard error is the caller's line is asked of the descriptors.
    if (standard_error_is_callers_line(options)) host.report().standard_error_is_callers_line();
    take_signals(host);
    pc::Machine machine(*clock, host, options.drives);
    pc::CurrentMachine current(machine);
    hand_options_to_the_door(machine, options, open_the_log(host, options));
    wire_what_the_door_names(host, options);
    if (!wire_com_ports(machine, host, options, &error)) fail_start(machine, host, error);
    take_the_terminal(machine, host, options);
    offer_the_monitor_socket(machine, host, options);

    int program_argc = static_cast<int>(options.program_args.size()) - 1;
    crt::exit(program(program_argc, options.program_args.data()));
}

}  // namespace host
