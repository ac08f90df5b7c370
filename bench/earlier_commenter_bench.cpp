// The earlier-commenter check over a large comment.txt that does not hold the
// caller's name: how long the door takes to get from start to its greeting,
// less the same with an empty log, against reading the file once with cat.
//
//   build/earlier_commenter_bench [megabytes, default 100] [runs, default 3]
#include <signal.h>
#include <sys/wait.h>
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

// Start to greeting drawn, in milliseconds.
double time_to_greeting(const std::string& dir) {
    auto start = std::chrono::steady_clock::now();
    int master = -1;
    pid_t child = bench::start_on_pty(bench::default_quillo(), dir, &master);
    std::string seen;
    bool greeted = bench::read_until(master, "Greetings", &seen, 120.0);
    double elapsed = bench::milliseconds_since(start);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    return greeted ? elapsed : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string dir = bench::fresh_copy_of_example("local");
    std::string log = dir + "/comment.txt";

    // Blocks of other callers, as the door writes them, up to the size asked for.
    bench::write_comment_log(
        log, megabytes,
        std::vector<std::string>(5, "A comment line about the door, of a typical length for one line."));
    double size_mb = static_cast<double>(std::filesystem::file_size(log)) / (1024.0 * 1024.0);

    std::vector<double> cat_ms, full_ms, empty_ms;
    std::string cat = "cat '" + log + "' > /dev/null";
    if (std::system(cat.c_str()) != 0) return 1;  // warm the page cache
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(cat.c_str()) != 0) return 1;
        cat_ms.push_back(bench::milliseconds_since(start));
        full_ms.push_back(time_to_greeting(dir));
    }
    std::filesystem::rename(log, log + ".aside");
    for (int run = 0; run < runs; ++run) empty_ms.push_back(time_to_greeting(dir));
    std::filesystem::rename(log + ".aside", log);

    double check_ms = median(full_ms) - median(empty_ms);
    std::printf(
        "earlier-commenter check over a %.0f MB comment.txt without the caller's name (median of %d)\n",
        size_mb, runs);
    std::printf("  start to greeting, this log:   %8.1f ms\n", median(full_ms));
    std::printf("  start to greeting, no log:     %8.1f ms\n", median(empty_ms));
    std::printf("  the check itself:              %8.1f ms   (%.0f MB/s)\n", check_ms,
                size_mb / (check_ms / 1000));
    std::printf("  cat of the same file:          %8.1f ms\n", median(cat_ms));
    std::printf("  check / cat:                   %8.2f     (target within 3)\n", check_ms / median(cat_ms));
    std::filesystem::remove_all(dir);
    return 0;
}
