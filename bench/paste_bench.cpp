// What a caller sends at once: the time from the last byte of a paste to the
// next prompt, for a line of 60 characters beside pastes of 200, 800 and 1600
// (all but 69 of them dropped by the line editor) and 200 arrow keys (their
// sequences dropped); then prepared comments of many lines, far longer than
// the door's receive ring (five lines of 300 characters, 16 KB, 64 KB), to
// the prompt after their last line, with the lines comment.txt kept of them.
// Each the median of several calls over loopback telnet.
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

struct Paste {
    const char* what;
    std::string bytes;  // Enter included
    int lines;          // the lines it ends, each logged as `logged` has them
    std::vector<std::string> logged;
};

// One line, then Enter.
Paste one_line(const char* what, const std::string& text) {
    return {what, text + "\r", 1, {}};
}

// `lines` numbered lines of `length` characters, each ended by Enter; the
// line editor keeps 69 columns of each.
Paste prepared(const char* what, int lines, size_t length) {
    Paste paste{what, "", lines, {}};
    for (int n = 1; n <= lines; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d ", n);
        std::string line = number;
        while (line.size() < length) line.push_back(static_cast<char>('a' + (line.size() + n) % 26));
        paste.bytes += line + "\r";
        paste.logged.push_back(line.substr(0, 69));
    }
    return paste;
}

struct Call {
    double ms = -1;  // from the paste to the prompt after it, -1 if it never came
    int kept = 0;    // of the paste's lines, those comment.txt holds
};

Call paste_call(const std::string& dir, const Paste& paste) {
    std::filesystem::remove(dir + "/comment.txt");
    bench::RemoteDoor door(dir, {"--telnet", "on"}, false);
    std::string seen;
    Call call;
    if (!bench::read_until(door.caller, " 1: ", &seen, 10)) return call;
    bench::drain_for(door.caller, 0.2);  // the door settled at its prompt
    auto start = std::chrono::steady_clock::now();
    bench::write_all(door.caller, paste.bytes);
    seen.clear();
    std::string next_prompt = " ";
    next_prompt += std::to_string(paste.lines + 1);
    next_prompt += ": ";
    if (!bench::read_until(door.caller, next_prompt, &seen, 60)) return call;
    call.ms = bench::milliseconds_since(start);
    door.hang_up_and_time_exit();  // the lines ended so far are logged as the door leaves
    const std::string comments = bench::read_file(dir + "/comment.txt");
    size_t from = 0;
    for (const std::string& line : paste.logged) {
        size_t at = comments.find("\r\n" + line + "\r\n", from);
        if (at == std::string::npos) continue;
        ++call.kept;
        from = at + line.size();
    }
    return call;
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
    // Room for every line of the longest paste (QUILLO.CNF line 6).
    std::string config = bench::read_file(dir + "/QUILLO.CNF");
    size_t line6 = 0;
    for (int line = 1; line < 6; ++line) line6 = config.find('\n', line6) + 1;
    config.replace(line6, config.find('\n', line6) - line6, "999");
    bench::write_text(dir + "/QUILLO.CNF", config);

    std::string arrows = "ok";  // a line needs two characters to be logged
    for (int i = 0; i < 200; ++i) arrows += "\x1b[A";
    const Paste pastes[] = {
        one_line("60 characters (one line)", std::string(60, 'a')),
        one_line("200 characters", std::string(200, 'b')),
        one_line("800 characters", std::string(800, 'c')),
        one_line("1600 characters", std::string(1600, 'd')),
        one_line("200 arrow keys", arrows),
        prepared("1.5 KB: 5 lines of 300", 5, 300),
        prepared("16 KB: 50 lines of 327", 50, 327),
        prepared("64 KB: 800 lines of 81", 800, 81),
    };
    std::vector<std::vector<Call>> results;
    for (const Paste& paste : pastes) {
        std::vector<Call> figure(static_cast<size_t>(calls));
        for (Call& one : figure) one = paste_call(dir, paste);
        std::sort(figure.begin(), figure.end(), [](const Call& a, const Call& b) {
            return (a.ms < 0 ? 1e18 : a.ms) < (b.ms < 0 ? 1e18 : b.ms);
        });
        results.push_back(figure);
    }
    if (own_stderr >= 0) dup2(own_stderr, 2);
    std::printf("a caller's paste to the prompt after it, loopback telnet, median of %d calls\n", calls);
    for (size_t p = 0; p < results.size(); ++p) {
        const Paste& paste = pastes[p];
        const std::vector<Call>& figure = results[p];
        const Call& median = figure[figure.size() / 2];
        const Call& worst = figure.back();
        if (median.ms < 0) {
            std::printf("  %-26s   never reached the prompt after it\n", paste.what);
            continue;
        }
        std::printf("  %-26s %8.1f ms   (worst %.1f ms", paste.what, median.ms, worst.ms);
        if (!paste.logged.empty()) {
            int fewest = paste.lines;
            for (const Call& one : figure) fewest = std::min(fewest, one.kept);
            std::printf("; lines kept: %d of %d", fewest, paste.lines);
        }
        std::printf("; target: %s)\n", paste.logged.empty() ? "as one line, a few ms" : "under 150 ms");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
