// Figures for a local call: the time from start to the greeting drawn on a
// terminal, the CPU a door waiting at the comment prompt uses, and its peak
// memory. Runs the real quillo on a pseudo-terminal with the example set-up.
//
//   build/local_call_bench [path to quillo] [seconds to wait, default 10]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"

int main(int argc, char* argv[]) {
    std::string quillo = argc > 1 ? argv[1] : bench::default_quillo();
    double wait_seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    std::string dir = bench::fresh_copy_of_example("local");

    auto start = std::chrono::steady_clock::now();
    int master = -1;
    pid_t child = bench::start_on_pty(quillo, dir, &master);
    std::string seen;
    if (!bench::read_until(master, "Greetings", &seen, 10.0)) {
        std::fprintf(stderr, "the greeting never came\n");
        kill(child, SIGKILL);
        return 1;
    }
    double greeting_ms = bench::milliseconds_since(start);
    bench::read_until(master, "1:", &seen, 5.0);

    double cpu_before = bench::cpu_seconds(child);
    auto wait_start = std::chrono::steady_clock::now();
    bench::drain_for(master, wait_seconds);
    double waited = bench::milliseconds_since(wait_start) / 1000.0;
    double cpu_used = bench::cpu_seconds(child) - cpu_before;
    long peak_kb = bench::peak_memory_kb(child);

    // An empty first line ends the call without logging anything.
    bench::write_all(master, "\r");
    int status = 0;
    bench::drain_for(master, 0.5);
    waitpid(child, &status, 0);

    std::printf("local call on a pseudo-terminal (80x25, xterm-256color)\n");
    std::printf("  start to greeting drawn:     %8.2f ms   (target under 20 ms)\n", greeting_ms);
    std::printf(
        "  CPU while waiting %4.1f s:    %8.4f s    = %.4f%% of one core (target at most 0.02%%;"
        " a busy loop would be 100%%)\n",
        waited, cpu_used, 100.0 * cpu_used / waited);
    std::printf("  peak memory (VmHWM):         %8ld kB   (target under 8192 kB)\n", peak_kb);
    std::printf("  exit code:                   %8d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::filesystem::remove_all(dir);
    return 0;
}
