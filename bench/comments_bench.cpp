// quillo comments over a large comment.txt against cat of the same file:
// wall time into /dev/null and through a pipe, the processor time it took,
// and each one's peak memory.
// The file is made in a fresh folder under /tmp and removed after.
//
//   build/comments_bench [megabytes, default 1024] [runs, default 3]
//   build/comments_bench --instructions [megabytes, default 20]
//
// The second counts instructions a byte with valgrind's callgrind (when it
// is installed), for each form of output: what the figures are made of,
// without the machine's noise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

struct Figures {
    double ms = 0;
    double cpu_ms = 0;  // user and system
    long peak_kb = 0;
    long long bytes_out = 0;
};

double cpu_ms_of(const rusage& usage) {
    auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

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
    figures.cpu_ms = cpu_ms_of(usage);
    figures.peak_kb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s exited with %d\n", argv[0].c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::exit(1);
    }
    return figures;
}

// The median time of `runs` runs (and its processor time); the largest peak
// memory and the output size.
Figures median_of(int runs, const std::vector<std::string>& argv, bool through_pipe) {
    std::vector<Figures> all;
    all.reserve(static_cast<size_t>(runs));
    for (int run = 0; run < runs; ++run) all.push_back(run_once(argv, through_pipe));
    std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.ms < b.ms; });
    Figures median = all[all.size() / 2];
    for (const Figures& each : all) median.peak_kb = std::max(median.peak_kb, each.peak_kb);
    return median;
}

// Blocks as the door writes them, one line in five with code page 437
// letters, up to the size asked for, in a fresh folder.
std::string make_log(long megabytes, std::string* dir) {
    *dir = bench::fresh_copy_of_example("local");
    std::string log = *dir + "/comment.txt";
    const std::string typical = "A comment line about the door, of a typical length for one line.";
    bench::write_comment_log(
        log, megabytes,
        {typical, typical, typical, typical,
         "Tr\x8as bien, caf\x82 cr\x8ame: \"sch\x94n\" \\ \xc4\xc4 \x9b 5, and a few words more."});
    return log;
}

int timings(long megabytes, int runs) {
    std::string dir;
    std::string log = make_log(megabytes, &dir);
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
    std::printf("  %-52s %9s %9s %9s %10s %10s\n", "", "ms", "cpu ms", "MB/s", "peak kB", "output MB");
    double cat_null_ms = 0, cat_pipe_ms = 0;
    for (const Row& row : rows) {
        Figures figures = median_of(runs, row.argv, row.through_pipe);
        if (row.argv[0] == "cat") (row.through_pipe ? cat_pipe_ms : cat_null_ms) = figures.ms;
        double against = row.through_pipe ? cat_pipe_ms : cat_null_ms;
        std::printf("  %-52s %9.1f %9.1f %9.0f %10ld %10s", row.what, figures.ms, figures.cpu_ms,
                    size_mb / (figures.ms / 1000.0), figures.peak_kb,
                    row.through_pipe ? std::to_string(figures.bytes_out / (1024LL * 1024)).c_str() : "-");
        if (row.argv[0] != "cat" && against > 0) std::printf("   %.1fx cat", figures.ms / against);
        std::printf("\n");
    }
    std::filesystem::remove_all(dir);
    return 0;
}

int instructions(long megabytes) {
    if (std::system("valgrind --version > /dev/null 2>&1") != 0) {
        std::printf("valgrind is not installed (apt-get install valgrind): no instruction counts\n");
        return 0;
    }
    std::string dir;
    std::string log = make_log(megabytes, &dir);
    auto size = static_cast<double>(std::filesystem::file_size(log));
    const std::string quillo = bench::default_quillo();
    struct Row {
        const char* what;
        const char* options;
    } rows[] = {
        {"text, UTF-8", "--charset utf8"},
        {"text, ASCII", "--charset ascii"},
        {"JSON", "--json"},
        {"--since 2099-01-01 (no block shown)", "--since 2099-01-01"},
    };
    std::printf("quillo comments over a %.0f MB comment.txt: instructions a byte (callgrind)\n",
                size / (1024.0 * 1024.0));
    for (const Row& row : rows) {
        std::string counts = dir + "/callgrind.out";
        std::string command = "valgrind --tool=callgrind --callgrind-out-file=";
        command += counts;
        command += " " + quillo;
        command += " comments ";
        command += row.options;
        command += " " + log;
        command += " > /dev/null 2> /dev/null";
        if (std::system(command.c_str()) != 0) return 1;
        std::string text = bench::read_file(counts);
        size_t at = text.find("\nsummary: ");
        long long all = at == std::string::npos ? 0 : std::atoll(text.c_str() + at + 10);
        std::printf("  %-40s %8.2f\n", row.what, static_cast<double>(all) / size);
        std::filesystem::remove(counts);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--instructions") == 0)
        return instructions(argc > 2 ? std::atol(argv[2]) : 20);
    return timings(argc > 1 ? std::atol(argv[1]) : 1024, argc > 2 ? std::atoi(argv[2]) : 3);
}
