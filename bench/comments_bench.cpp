// quillo comments over a large comment.txt against cat of the same file:
// wall time into /dev/null and through a pipe, and each one's peak memory.
//
//   build/comments_bench [megabytes, default 100] [runs, default 3]
#include <fcntl.h>
#include <sys/resource.h>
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

struct Figures {
    double ms = 0;
    long peak_kb = 0;
    long long bytes_out = 0;
};

// One run of the program with its output into /dev/null, or into a pipe this
// process drains (as a pager or a script would read it).
Figures run_once(const std::vector<std::string>& argv, bool through_pipe) {
    int pipe_ends[2] = {-1, -1};
    if (through_pipe && pipe(pipe_ends) != 0) std::exit(2);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int out = through_pipe ? pipe_ends[1] : open("/dev/null", O_WRONLY);
        dup2(out, 1);
        if (through_pipe) close(pipe_ends[0]);
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Figures figures;
    if (through_pipe) {
        close(pipe_ends[1]);
        static char chunk[1 << 16];
        ssize_t n;
        while ((n = read(pipe_ends[0], chunk, sizeof chunk)) > 0) figures.bytes_out += n;
        close(pipe_ends[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    figures.ms = bench::milliseconds_since(start);
    figures.peak_kb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s exited with %d\n", argv[0].c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::exit(1);
    }
    return figures;
}

// The median time of `runs` runs; the largest peak memory and the output size.
Figures median_of(int runs, const std::vector<std::string>& argv, bool through_pipe) {
    std::vector<Figures> all;
    all.reserve(static_cast<size_t>(runs));
    for (int run = 0; run < runs; ++run) all.push_back(run_once(argv, through_pipe));
    std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.ms < b.ms; });
    Figures median = all[all.size() / 2];
    for (const Figures& each : all) median.peak_kb = std::max(median.peak_kb, each.peak_kb);
    return median;
}

}  // namespace

int main(int argc, char* argv[]) {
    long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string dir = bench::fresh_copy_of_example("local");
    std::string log = dir + "/comment.txt";

    // Blocks as the door writes them, one line in five with code page 437
    // letters, up to the size asked for.
    const std::string typical = "A comment line about the door, of a typical length for one line.";
    bench::write_comment_log(
        log, megabytes,
        {typical, typical, typical, typical,
         "Tr\x8as bien, caf\x82 cr\x8ame: \"sch\x94n\" \\ \xc4\xc4 \x9b 5, and a few words more."});
    double size_mb = static_cast<double>(std::filesystem::file_size(log)) / (1024.0 * 1024.0);
    const std::string quillo = bench::default_quillo();
    run_once({"cat", log}, false);  // warm the page cache

    struct Row {
        const char* what;
        std::vector<std::string> argv;
        bool through_pipe;
    } rows[] = {
        {"cat > /dev/null", {"cat", log}, false},
        {"quillo comments > /dev/null (UTF-8)", {quillo, "comments", "--charset", "utf8", log}, false},
        {"quillo comments --charset ascii > /dev/null",
         {quillo, "comments", "--charset", "ascii", log},
         false},
        {"quillo comments --json > /dev/null", {quillo, "comments", "--json", log}, false},
        {"quillo comments --since 2099-01-01 (no block shown)",
         {quillo, "comments", "--since", "2099-01-01", log},
         false},
        {"cat | reader", {"cat", log}, true},
        {"quillo comments | reader (UTF-8)", {quillo, "comments", "--charset", "utf8", log}, true},
        {"quillo comments --json | reader", {quillo, "comments", "--json", log}, true},
    };
    std::printf("quillo comments over a %.0f MB comment.txt (median of %d runs)\n", size_mb, runs);
    std::printf("  %-52s %9s %9s %10s %10s\n", "", "ms", "MB/s", "peak kB", "output MB");
    double cat_null_ms = 0, cat_pipe_ms = 0;
    for (const Row& row : rows) {
        Figures figures = median_of(runs, row.argv, row.through_pipe);
        if (row.argv[0] == "cat") (row.through_pipe ? cat_pipe_ms : cat_null_ms) = figures.ms;
        double against = row.through_pipe ? cat_pipe_ms : cat_null_ms;
        std::printf("  %-52s %9.1f %9.0f %10ld %10s", row.what, figures.ms, size_mb / (figures.ms / 1000.0),
                    figures.peak_kb,
                    row.through_pipe ? std::to_string(figures.bytes_out / (1024LL * 1024)).c_str() : "-");
        if (row.argv[0] != "cat" && against > 0) std::printf("   %.1fx cat", figures.ms / against);
        std::printf("\n");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
