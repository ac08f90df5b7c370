// What a caller sends at once: the time from the last byte of a paste to the
// next prompt, for a line of 60 characters beside pastes of 200, 800 and 1600
// (all but 69 of them dropped by the line editor) and 200 arrow keys (their
// sequences dropped), each the median of several calls over loopback telnet.
//
//   build/paste_bench [calls per figure, default 5]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

// Milliseconds from the paste and Enter to the next prompt, -1 if it never came.
double paste_to_next_prompt_ms(const std::string& dir, const std::string& pasted) {
    bench::RemoteDoor door(dir, {"--telnet", "on"}, false);
    std::string seen;
    if (!bench::read_until(door.caller, " 1: ", &seen, 10)) return -1;
    bench::drain_for(door.caller, 0.2);  // the door settled at its prompt
    auto start = std::chrono::steady_clock::now();
    bench::write_all(door.caller, pasted + "\r");
    seen.clear();
    if (!bench::read_until(door.caller, " 2: ", &seen, 60)) return -1;
    return bench::milliseconds_since(start);
}

}  // namespace

int main(int argc, char* argv[]) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Each door's "waiting for a caller" is no figure: the doors' standard
    // error goes nowhere, the bench's own comes back for the report.
    const int own_stderr = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    std::string dir = bench::fresh_copy_of_example("local");
    bench::set_door_sys(dir, 1, "COM1:");
    std::string arrows = "ok";  // a line needs two characters to be logged
    for (int i = 0; i < 200; ++i) arrows += "\x1b[A";
    struct Figure {
        const char* what;
        std::string pasted;
    };
    const Figure figures[] = {
        {"60 characters (one line)", std::string(60, 'a')},
        {"200 characters", std::string(200, 'b')},
        {"800 characters", std::string(800, 'c')},
        {"1600 characters", std::string(1600, 'd')},
        {"200 arrow keys", arrows},
    };
    std::vector<std::vector<double>> results;
    for (const Figure& figure : figures) {
        std::vector<double> ms(static_cast<size_t>(calls));
        for (double& one : ms) one = paste_to_next_prompt_ms(dir, figure.pasted);
        std::sort(ms.begin(), ms.end());
        results.push_back(ms);
    }
    if (own_stderr >= 0) dup2(own_stderr, 2);
    std::printf("a caller's paste and Enter to the next prompt, loopback telnet, median of %d calls\n",
                calls);
    for (size_t f = 0; f < results.size(); ++f) {
        const Figure& figure = figures[f];
        const std::vector<double>& ms = results[f];
        std::printf("  %-26s %8.1f ms   (worst %.1f ms; target: as one line, a few ms)\n", figure.what,
                    ms[ms.size() / 2], ms.back());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
