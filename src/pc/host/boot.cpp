#include "pc/host/boot.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "pc/crt.h"
#include "pc/host/com_wiring.h"
#include "pc/host/options.h"
#include "pc/host/real_host.h"
#include "pc/host/signals.h"
#include "pc/host/terminal/terminal.h"
#include "pc/machine.h"

namespace pc::host {

namespace {
int fail(const std::string& message) {
    std::fprintf(stderr, "quillo: %s\n", message.c_str());
    return 1;
}
}  // namespace

int boot(int argc, char* argv[], ProgramEntry program) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) return fail(error);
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

    std::unique_ptr<Clock> clock;
    if (options.clock_rate == 1.0)
        clock = std::make_unique<RealClock>();
    else
        clock = std::make_unique<ScaledClock>(options.clock_rate);

    bool caller_on_stdio = stdio_is_wired(options);
    RealHost host(*clock, options.speaker);
    // SIGHUP and SIGTERM end the door through its own way out, never in the
    // middle of writing a file or with the terminal left raw.
    install_hangup_handlers();
    host.add_part(make_hangup_wakeup());
    // Standard output and error may reach the caller: nothing is said there.
    if (caller_on_stdio) host.set_report_fd(-1);
    Machine machine(*clock, host, options.drives);
    host.attach(machine);
    if (!wire_com_ports(machine, host, options, &error)) {
        if (!caller_on_stdio) fail(error);
        host.set_report_fd(-1);
        machine.terminate(1);
    }
    if (options.screen != ScreenMode::kHeadless && !caller_on_stdio) {
        std::string why_not;
        std::unique_ptr<Terminal> terminal = Terminal::open(&why_not);
        if (!terminal && options.screen == ScreenMode::kTerminal) {
            fail("no terminal for the local screen: " + why_not);
            host.set_report_fd(-1);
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

    int program_argc = static_cast<int>(options.program_args.size()) - 1;
    crt::exit(program(program_argc, options.program_args.data()));
}

}  // namespace pc::host
