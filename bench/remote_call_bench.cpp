// The machine's figures for a remote caller over loopback telnet, in one run,
// each beside what it is measured against: output throughput of a long
// nonstop display file headless against a plain copy of the same file to a
// socket, the cost of drawing the local screen meanwhile, keystroke-to-echo
// latency against the loopback round trip, CPU while the caller sits at the
// prompt, the time from start to the greeting, and the peak memory of one
// node with what it is made of.
//
//   build/remote_call_bench [keystrokes, default 2000] [idle seconds, default 10]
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
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Percentiles {
    double median_us;
    double p99_us;
};

Percentiles percentiles(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// The loopback round trip of one byte, through an echo on another thread.
Percentiles loopback_round_trip(int count) {
    int port = 0;
    int listener = bench::listening_socket(&port);
    std::thread echo([listener] {
        int peer = accept(listener, nullptr, nullptr);
        int yes = 1;
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        char byte;
        while (read(peer, &byte, 1) == 1) (void)!write(peer, &byte, 1);
        close(peer);
    });
    int s = bench::connect_to(port);
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        char byte = 'a';
        auto start = Clock::now();
        (void)!write(s, &byte, 1);
        (void)!read(s, &byte, 1);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    close(s);
    echo.join();
    close(listener);
    return percentiles(us);
}

// A plain copy of the bytes to a loopback socket, read at the other end: MB/s.
double plain_copy_rate(const std::string& bytes) {
    int port = 0;
    int listener = bench::listening_socket(&port);
    std::thread writer([listener, &bytes] {
        int peer = accept(listener, nullptr, nullptr);
        bench::write_all(peer, bytes);
        close(peer);
    });
    int s = bench::connect_to(port);
    auto start = Clock::now();
    size_t got = 0;
    char chunk[65536];
    for (ssize_t n; (n = read(s, chunk, sizeof chunk)) > 0;) got += static_cast<size_t>(n);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(s);
    writer.join();
    close(listener);
    return static_cast<double>(got) / (1024 * 1024) / seconds;
}

struct Memory {
    long peak_kb = 0;
    std::string makeup;
};

// Seconds from the first byte of the display to the prompt that follows it;
// *memory (if given) receives the door's peak memory and its make-up then.
double display_seconds(const std::string& dir, bool on_terminal, size_t* bytes, Memory* memory = nullptr) {
    bench::RemoteDoor door(dir, {"--telnet", "on"}, on_terminal);
    std::string seen;
    bench::read_until(door.caller, "\x1b[0;1;33mline 0", &seen, 30);
    auto start = Clock::now();
    size_t before = seen.size();
    bench::read_until(door.caller, "Press [", &seen, 120);
    *bytes = seen.size() - before;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (memory) {
        memory->peak_kb = bench::peak_memory_kb(door.pid);
        memory->makeup = bench::memory_makeup(door.pid);
    }
    return seconds;
}

// Milliseconds from starting the door on a local call to its greeting drawn
// on the terminal (a remote start adds only the caller's connect).
double start_to_greeting_ms() {
    std::string dir = bench::fresh_copy_of_example("local");
    auto start = Clock::now();
    int master = -1;
    pid_t child = bench::start_on_pty(bench::default_quillo(), dir, &master);
    std::string seen;
    bench::read_until(master, "Greetings", &seen, 10);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    std::filesystem::remove_all(dir);
    return ms;
}

double rate_mb_s(size_t bytes, double seconds) {
    return static_cast<double>(bytes) / (1024 * 1024) / seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
    int keystrokes = argc > 1 ? std::atoi(argv[1]) : 2000;
    double idle_seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    std::string dir = bench::fresh_copy_of_example("local");
    bench::set_door_sys(dir, 1, "COM1:");

    // --- Start to greeting: the best of a few starts ------------------------
    double greeting_ms = 1e9;
    for (int i = 0; i < 5; ++i) greeting_ms = std::min(greeting_ms, start_to_greeting_ms());

    // --- Keystroke to echo, and the door idle at the prompt -------------------
    Percentiles loopback = loopback_round_trip(keystrokes);
    Percentiles echo{};
    double idle_cpu = 0;
    {
        bench::RemoteDoor door(dir, {"--telnet", "on"}, false);
        std::string seen;
        bench::read_until(door.caller, " 1: ", &seen, 10);
        std::vector<double> us;
        for (int i = 0; i < keystrokes; ++i) {
            // A letter, then Backspace, so the line never fills.
            for (const char* key : {"a", "\b"}) {
                std::string expected = key[0] == 'a' ? "a" : "\b \b";
                std::string got;
                auto start = Clock::now();
                bench::write_all(door.caller, key);
                bench::read_until(door.caller, expected, &got, 5);
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        }
        echo = percentiles(us);
        double before = bench::cpu_seconds(door.pid);
        bench::drain_for(door.caller, idle_seconds);
        idle_cpu = (bench::cpu_seconds(door.pid) - before) / idle_seconds;
    }

    // --- Long nonstop output ---------------------------------------------------
    bench::set_door_sys(dir, 21, "0");  // no page length: the display runs nonstop
    struct Output {
        size_t megabytes;
        double plain, headless, drawn;
    };
    std::vector<Output> outputs;
    Memory memory;
    for (size_t megabytes : {size_t{16}, size_t{1}}) {
        std::string text = "{";
        for (int line = 0; text.size() < megabytes * 1024 * 1024; ++line)
            text +=
                "line " + std::to_string(line) + ": a long nonstop text for the caller, in plain ASCII.\r\n";
        std::FILE* file = std::fopen((dir + "/comment").c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        Output out{megabytes, plain_copy_rate(text), 0, 0};
        size_t bytes = 0;
        double seconds = display_seconds(dir, false, &bytes, megabytes == 16 ? &memory : nullptr);
        out.headless = rate_mb_s(bytes, seconds);
        seconds = display_seconds(dir, true, &bytes);
        out.drawn = rate_mb_s(bytes, seconds);
        outputs.push_back(out);
    }
    std::filesystem::remove_all(dir);

    std::printf("remote caller over loopback telnet (COM1 listening on 127.0.0.1), one node\n");
    for (const Output& out : outputs) {
        std::printf("  %2zu MB display file, nonstop:\n", out.megabytes);
        std::printf("    plain copy to a loopback socket:  %8.1f MB/s\n", out.plain);
        std::printf(
            "    headless:                         %8.1f MB/s   1/%.0f of the plain copy (target 1/20)\n",
            out.headless, out.plain / out.headless);
        std::printf(
            "    local screen drawn:               %8.1f MB/s   %+.0f%% time against headless (target under "
            "+20%%)\n",
            out.drawn, 100.0 * (out.headless / out.drawn - 1.0));
    }
    std::printf("  loopback round trip:                median %7.1f us   p99 %7.1f us\n", loopback.median_us,
                loopback.p99_us);
    std::printf(
        "  keystroke to echo:                  median %7.1f us   p99 %7.1f us   %.2fx the loopback p99 "
        "(target "
        "1.5x)\n",
        echo.median_us, echo.p99_us, echo.p99_us / loopback.p99_us);
    std::printf("  CPU at the prompt, %4.1f s:          %7.3f%% of one core   (target at most 0.02%%)\n",
                idle_seconds, 100 * idle_cpu);
    std::printf("  start to greeting (local, best of 5): %5.2f ms   (target under 5 ms)\n", greeting_ms);
    std::printf(
        "  peak memory of the node (VmHWM):    %7ld kB   (target under 5120 kB); at the prompt after 16 "
        "MB:\n",
        memory.peak_kb);
    std::fputs(memory.makeup.c_str(), stdout);
    return 0;
}
