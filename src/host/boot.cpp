#include "host/boot.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/com_wiring.h"
#include "host/descriptors.h"
#include "host/host_log.h"
#include "host/node_socket/socket_folder.h"
#include "host/node_socket/socket_server.h"
#include "host/options.h"
#include "host/real_host.h"
#include "host/signals.h"
#include "host/terminal/terminal.h"
#include "pc/crt.h"
#include "pc/machine.h"

namespace host {

namespace {
// A start-up failure told where a sysop looks: on standard error unless that
// is the caller's line, and in the system log always.
int fail(const std::string& message, bool on_standard_error = true) {
    if (on_standard_error) std::fprintf(stderr, "quillo: %s\n", message.c_str());
    system_log_start_up_failure(message);
    return 1;
}

std::string current_folder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The door learns the machine options it acts on from its DOS environment,
// as a DOS program learns its settings. Each is set, empty when not given, so
// that the host's environment never speaks for an option.
void hand_options_to_the_door(pc::Machine& machine, const Options& options, const std::string& dos_log_path) {
    machine.set_environment("QUILLODROP", options.drop_dir);
    machine.set_environment("QUILLODROPFILE", options.drop_file);
    machine.set_environment("QUILLOSYSOP", options.sysop_name);
    machine.set_environment("QUILLOSYSOPALWAYS", options.sysop_name_always ? "1" : "");
    machine.set_environment("QUILLONODE", options.node > 0 ? std::to_string(options.node) : "");
    machine.set_environment("QUILLOCREDIT", options.credit);
    machine.set_environment("QUILLOLOG", dos_log_path);
}
}  // namespace

int boot(int argc, char* argv[], ProgramEntry program) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) {
        if (!options.log_path.empty())
            append_host_log(options.log_path, options.node, "start-up failed: " + error);
        return fail(error);
    }
    if (options.show_help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (options.show_version) {
        std::puts("QUILLO " QUILLO_VERSION);
        return 0;
    }
    // A caller who hangs up must not kill the door with SIGPIPE: the line
    // reports the loss and the door leaves through its own exit.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<pc::Clock> clock;
    if (options.clock_rate == 1.0)
        clock = std::make_unique<pc::RealClock>();
    else
        clock = std::make_unique<pc::ScaledClock>(options.clock_rate);

    // The caller on standard input and output: the local screen is not
    // drawn on the terminal they may be. Whether standard error is the
    // caller's line is asked of the descriptors themselves.
    bool caller_on_stdio = stdio_is_wired(options);
    bool errors_to_caller = standard_error_is_callers_line(options);
    // Every start-up failure the host finds goes to the sysop's log too.
    auto log_failure = [&options](const std::string& why) {
        if (!options.log_path.empty())
            append_host_log(options.log_path, options.node, "start-up failed: " + why);
    };
    // --log takes a regular file, made if missing; anything else (a FIFO, a
    // device such as /dev/full, a directory, a folder that is not there) is
    // refused here, before the call, rather than blocking or losing lines.
    std::string dos_log_path;
    if (!options.log_path.empty()) {
        dos_log_path = dos_path_of(options.drives, options.log_path);
        std::string why;
        if (dos_log_path.empty())
            why = "--log " + options.log_path + ": not on any DOS drive (see --drive)";
        else if (std::string problem = log_target_problem(options.log_path); !problem.empty())
            why = "--log " + options.log_path + ": " + problem + " (--log takes a regular file)";
        if (!why.empty()) return fail(why, !errors_to_caller);
    }
    RealHost host(*clock, options.speaker);
    // SIGHUP and SIGTERM end the door through its own way out, never in the
    // middle of writing a file or with the terminal left raw.
    install_hangup_handlers();
    // Ctrl-C never ends the door, from the keyboard or from outside.
    ignore_interrupt_signals();
    host.add_part(make_hangup_wakeup());
    // Standard error may reach the caller: nothing is said there.
    if (errors_to_caller) host.set_report_fd(-1);
    pc::Machine machine(*clock, host, options.drives);
    pc::CurrentMachine current(machine);
    machine.dos().set_lock_wait(int64_t{options.lock_timeout_seconds} * pc::kNanosPerSecond);
    hand_options_to_the_door(machine, options, dos_log_path);
    host.set_log(options.log_path, options.node);
    // A drop file may name the caller's connection as a descriptor this
    // process inherited: the door asks, the host wires it.
    host.set_com_wirer([&machine, &host, &options, errors_to_caller, log_failure](int port, uint16_t base,
                                                                                  int irq, int handle) {
        // The socket a drop file names may be where standard error goes
        // too: then nothing more is said there.
        bool errors_to_this_caller = errors_to_caller || same_channel(STDERR_FILENO, handle);
        if (errors_to_this_caller) host.set_report_fd(-1);
        std::string why;
        if (wire_com_to_descriptor(machine, host, options, port, base, irq, handle, &why)) return true;
        fail(why, !errors_to_this_caller);
        log_failure(why);
        return false;
    });
    if (!wire_com_ports(machine, host, options, &error)) {
        log_failure(error);
        fail(error, !errors_to_caller);
        host.start_up_failure_told();
        machine.terminate(1);
    }
    if (options.screen != ScreenMode::kHeadless && !caller_on_stdio) {
        std::string why_not;
        std::unique_ptr<Terminal> terminal = Terminal::open(&why_not);
        if (!terminal && options.screen == ScreenMode::kTerminal) {
            fail("no terminal for the local screen: " + why_not, !errors_to_caller);
            log_failure("no terminal for the local screen: " + why_not);
            host.start_up_failure_told();
            machine.terminate(1);
        }
        // A sysop at a terminal QUILLO cannot draw on should know why the
        // screen stays empty, and that what is typed there is not read; run
        // from a service there is nobody to tell.
        if (!terminal && isatty(STDERR_FILENO))
            std::fprintf(
                stderr,
                "quillo: no local screen (%s); running without one. Keys typed here do not reach the "
                "door; quillo monitor shows it on another terminal\n",
                why_not.c_str());
        host.set_terminal(std::move(terminal));
    }

    if (options.console != ConsoleMode::kOff) {
        std::string directory =
            options.console_dir.empty() ? node_socket::default_console_dir() : options.console_dir;
        // The BBS is told by the folder of its drop files, else by the door's.
        std::string place = options.drop_dir.empty() ? "." : options.drop_dir;
        if (place[0] != '/') place = current_folder() + "/" + place;
        auto console = std::make_unique<node_socket::SocketServer>(
            machine, directory, place, [&host](const std::string& line) { host.tell_sysop(line); });
        // auto: the console is for a node whose local screen is not drawn.
        if (options.console == ConsoleMode::kAuto && host.terminal() != nullptr) console->hold_back();
        host.set_console(std::move(console));
    }

    int program_argc = static_cast<int>(options.program_args.size()) - 1;
    crt::exit(program(program_argc, options.program_args.data()));
}

}  // namespace host
