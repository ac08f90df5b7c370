// Figures for a caller who hangs up: the time from the caller's FIN to the
// door's exit at the comment prompt, in a silent chat, and in the thank-you,
// banner and farewell pauses (target under 250 ms everywhere); and the output
// rate for a UTF-8 caller against a code page 437 caller (target within 20%).
//
//   build/hang_up_bench [runs per place, default 5; 0: the output rates only]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Place {
    const char* name;
    bool chat;          // F10 on the sysop's terminal once the prompt is there
    const char* after;  // what the caller has seen when it hangs up
};

// -1 when the door never got there.
double fin_to_exit_ms(const std::string& dir, const Place& place) {
    bench::RemoteDoor door(dir, {"--telnet", "off"}, true);
    std::string seen;
    bench::read_until(door.caller, " 1: ", &seen, 10);
    bench::write_all(door.caller, "a comment line\r");
    bench::read_until(door.caller, " 2: ", &seen, 10);
    if (place.chat) {
        bench::write_all(door.terminal, "\x1b[21~");  // F10 as xterm sends it
    } else if (std::string(place.after) != " 2: ") {
        bench::write_all(door.caller, "\r");
    }
    if (!bench::read_until(door.caller, place.after, &seen, 20)) return -1;
    return door.hang_up_and_time_exit();
}

// Door bytes a second while a display file runs nonstop to the caller.
double display_rate(const std::string& dir, const char* charset, size_t door_bytes) {
    bench::RemoteDoor door(dir, {"--headless", "--telnet", "on", "--charset", charset}, true);
    std::string seen;
    bench::read_until(door.caller, "line 0", &seen, 30);
    auto start = Clock::now();
    bench::read_until(door.caller, "Press [", &seen, 120);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(door_bytes) / (1024 * 1024) / seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 5;
    std::string dir = bench::fresh_copy_of_example("local");
    bench::set_door_sys(dir, 1, "COM1:");

    if (runs > 0)
        std::printf("a caller's FIN to the door's exit, %d runs each (target under 250 ms)\n", runs);
    const Place places[] = {
        {"at the comment prompt", false, " 2: "},
        {"in a silent chat", true, "Hi, This Is Fred"},
        {"in the thank-you pause", false, "I appreciate your input!\r\n"},
        {"in the banner pause", false, "All Rights Reserved\r\n\r\n"},
        {"in the farewell pause", false, "Returning to Example BBS.\r\n"},
    };
    for (const Place& place : places) {
        if (runs == 0) break;
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            double one = fin_to_exit_ms(dir, place);
            std::filesystem::remove(dir + "/comment.txt");
            if (one >= 0) ms.push_back(one);
        }
        if (ms.empty()) {
            std::printf("  %-24s never reached\n", place.name);
            continue;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("  %-24s median %6.1f ms   worst %6.1f ms\n", place.name, ms[ms.size() / 2], ms.back());
    }

    // A display file of box drawing and accented letters, every byte of which
    // a UTF-8 caller gets as two or three.
    bench::set_door_sys(dir, 21, "0");  // no page length: the display runs nonstop
    std::string text = "{";
    const std::string art =
        "\xc9\xcd\xcd\xcd\xcb\xcd\xcd\xcd\xbb \xb3\xb0\xb1\xb2\xdb\xb3 caf\x82 na\x8bve \x9c\x9d";
    for (int line = 0; text.size() < size_t{4} * 1024 * 1024; ++line)
        text.append("line ").append(std::to_string(line)).append(" ").append(art).append(art).append("\r\n");
    std::FILE* file = std::fopen((dir + "/comment").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    double cp437 = display_rate(dir, "cp437", text.size());
    double utf8 = display_rate(dir, "utf8", text.size());
    std::printf("a 4 MB display file of box drawing, nonstop over telnet (door bytes a second)\n");
    std::printf("  code page 437 caller: %7.1f MB/s\n", cp437);
    std::printf("  UTF-8 caller:         %7.1f MB/s   (%.2f of code page 437; target at least 0.80)\n", utf8,
                utf8 / cp437);
    std::filesystem::remove_all(dir);
}
