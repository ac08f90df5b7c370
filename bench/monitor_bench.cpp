// Figures for the sysop's console: the time from a byte the door writes on
// its local screen to a monitor's terminal showing it, and the door's CPU
// while a monitor watches an idle call, against nobody attached. Runs the
// real quillo headless with a caller on a loopback TCP socket and quillo
// monitor on a pseudo-terminal.
//
//   build/monitor_bench [path to quillo] [seconds per CPU figure, default 10]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

// CPU share of one core over `seconds`, the caller's and the monitor's
// output drained meanwhile.
double cpu_share(pid_t door, int caller, int monitor, double seconds) {
    double before = bench::cpu_seconds(door);
    auto start = std::chrono::steady_clock::now();
    while (bench::milliseconds_since(start) < seconds * 1000) {
        bench::drain_for(caller, 0.05);
        if (monitor >= 0) bench::drain_for(monitor, 0.05);
    }
    double waited = bench::milliseconds_since(start) / 1000.0;
    return 100.0 * (bench::cpu_seconds(door) - before) / waited;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Absolute: the door is started in the example's folder.
    std::string quillo = std::filesystem::absolute(argc > 1 ? argv[1] : bench::default_quillo()).string();
    double cpu_window = argc > 2 ? std::atof(argv[2]) : 10.0;
    std::string dir = bench::fresh_copy_of_example("local");
    // A remote call on COM1, and a console folder of the benchmark's own.
    std::string door_sys = bench::read_file(dir + "/DOOR.SYS");
    door_sys = "COM1:" + door_sys.substr(door_sys.find_first_of("\r\n"));
    if (std::FILE* file = std::fopen((dir + "/DOOR.SYS").c_str(), "wb")) {
        std::fwrite(door_sys.data(), 1, door_sys.size(), file);
        std::fclose(file);
    }
    std::string runtime = dir + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    int port = bench::free_port();
    pid_t door = fork();
    if (door == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::string wiring = "listen:127.0.0.1:" + std::to_string(port);
        execl(quillo.c_str(), quillo.c_str(), "--headless", "--telnet", "off", "--com1", wiring.c_str(),
              "QUILLO.CNF", static_cast<char*>(nullptr));
        _exit(127);
    }
    int caller = bench::connect_to(port);
    std::string heard;
    if (caller < 0 || !bench::read_until(caller, "1:", &heard, 10.0)) {
        std::fprintf(stderr, "the door never asked for line 1:\n%s\n", heard.c_str());
        kill(door, SIGKILL);
        return 1;
    }
    bench::drain_for(caller, 0.5);
    double cpu_alone = cpu_share(door, caller, -1, cpu_window);

    winsize size{25, 80, 0, 0};
    int monitor_pty = -1;
    pid_t monitor = forkpty(&monitor_pty, nullptr, nullptr, &size);
    if (monitor == 0) {
        setenv("TERM", "xterm-256color", 1);
        execl(quillo.c_str(), quillo.c_str(), "monitor", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    if (!bench::read_until(monitor_pty, "Greetings", &shown, 10.0)) {
        std::fprintf(stderr, "the monitor never showed the greeting\n");
        kill(door, SIGKILL);
        kill(monitor, SIGKILL);
        return 1;
    }
    bench::drain_for(monitor_pty, 3.5);  // past the detach hint over the top row

    // The caller types; the door echoes each byte on its local screen; the
    // monitor's terminal receives the glyph. Glyphs no escape sequence uses.
    const std::string glyphs = "#%&+=";
    std::vector<double> latencies;
    for (int i = 0; i < 60; ++i) {
        std::string glyph(1, glyphs[static_cast<size_t>(i) % glyphs.size()]);
        std::string seen;
        auto sent = std::chrono::steady_clock::now();
        bench::write_all(caller, glyph);
        if (!bench::read_until(monitor_pty, glyph, &seen, 2.0)) break;
        latencies.push_back(bench::milliseconds_since(sent));
        bench::drain_for(caller, 0.0);
        bench::drain_for(monitor_pty, 0.03);
    }
    double cpu_watched = cpu_share(door, caller, monitor_pty, cpu_window);
    double monitor_share = cpu_share(monitor, caller, monitor_pty, 2.0);

    bench::write_all(caller, "\r\r");
    std::string rest;
    bench::read_until(monitor_pty, "the call has ended", &rest, 10.0);
    int status = 0;
    waitpid(door, &status, 0);
    int monitor_status = 0;
    waitpid(monitor, &monitor_status, 0);

    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double share) {
        return latencies.empty()
                   ? -1.0
                   : latencies[static_cast<size_t>(share * static_cast<double>(latencies.size() - 1))];
    };
    std::printf("sysop's console: headless door, caller on loopback TCP, quillo monitor on a pty (80x25)\n");
    std::printf("  byte echoed to the screen -> monitor's terminal, %zu bytes:\n", latencies.size());
    std::printf("    median %6.2f ms, 95th %6.2f ms, worst %6.2f ms   (target under 20 ms)\n", at(0.5),
                at(0.95), at(1.0));
    std::printf("  door CPU, idle call, nobody attached:   %6.3f%% of one core\n", cpu_alone);
    std::printf("  door CPU, idle call, a monitor watching: %6.3f%% of one core (target under 0.5%%)\n",
                cpu_watched);
    std::printf("    ratio watched / alone:                %6.2f\n",
                cpu_alone > 0 ? cpu_watched / cpu_alone : 0.0);
    std::printf("  monitor CPU while the call idles:       %6.3f%% of one core\n", monitor_share);
    std::printf(
        "  door exit code %d, monitor exit code %d (%s)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
        WIFEXITED(monitor_status) ? WEXITSTATUS(monitor_status) : -1,
        rest.find("the call has ended") != std::string::npos ? "told how the call ended" : "not told");
    close(caller);
    close(monitor_pty);
    std::filesystem::remove_all(dir);
    return 0;
}
