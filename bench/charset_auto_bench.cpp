// What --charset auto costs a caller before the greeting, for each kind of
// client: from the caller's connect to "Greetings" on the wire, beside the
// same door on --charset cp437. The clients are scripted here: a telnet
// client that accepts UTF-8 through CHARSET; one that refuses CHARSET and
// TTYPE and whose terminal answers the cursor-position probe; one that says
// nothing at all; and the same two terminals on a line without telnet.
//
//   build/charset_auto_bench [runs, default 5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kWillCharset = "\xff\xfb\x2a";
const std::string kProbe = "\x1b[6n\xef\xbb\xbf\x1b[6n";

// What a client does until the greeting comes; it has seen `seen` so far.
using Client = std::function<void(int caller, std::string* seen)>;

void says_nothing(int, std::string*) {}

void accepts_utf8(int caller, std::string* seen) {
    bench::read_until(caller, kWillCharset, seen, 10);
    bench::write_all(caller, "\xff\xfd\x2a");  // DO CHARSET
    bench::read_until(caller, "\xff\xfa\x2a\x01;UTF-8;CP437\xff\xf0", seen, 10);
    bench::write_all(caller, "\xff\xfa\x2a\x02UTF-8\xff\xf0");
}

void answers_the_probe(int caller, std::string* seen) {
    bench::read_until(caller, kProbe, seen, 10);
    bench::write_all(caller, "\x1b[1;1R\x1b[1;1R");  // a UTF-8 terminal: it has not moved
}

void refuses_then_answers_the_probe(int caller, std::string* seen) {
    bench::read_until(caller, kWillCharset, seen, 10);
    bench::write_all(caller, "\xff\xfe\x2a\xff\xfc\x18");  // DONT CHARSET, WONT TTYPE
    answers_the_probe(caller, seen);
}

// Milliseconds from the connect to the greeting, the median of `runs`.
double to_greeting_ms(const std::string& dir, std::vector<std::string> options, const Client& client,
                      int runs) {
    options.insert(options.end(), {"--console", "off"});
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        bench::RemoteDoor door(dir, options, false);
        auto start = Clock::now();
        std::string seen;
        client(door.caller, &seen);
        if (!bench::read_until(door.caller, "Greetings", &seen, 10)) {
            std::fprintf(stderr, "charset_auto_bench: no greeting\n");
            std::exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string dir = bench::fresh_copy_of_example("local");
    bench::set_door_sys(dir, 1, "COM1:");  // a remote caller with graphics

    struct Row {
        const char* what;
        std::vector<std::string> options;
        Client client;
    };
    const Row telnet_rows[] = {
        {"CHARSET accepted (UTF-8)", {"--telnet", "on", "--charset", "auto"}, accepts_utf8},
        {"CHARSET refused, the probe answered",
         {"--telnet", "on", "--charset", "auto"},
         refuses_then_answers_the_probe},
        {"no answer at all", {"--telnet", "on", "--charset", "auto"}, says_nothing},
    };
    const Row raw_rows[] = {
        {"the probe answered", {"--telnet", "off", "--charset", "auto"}, answers_the_probe},
        {"no answer at all", {"--telnet", "off", "--charset", "auto"}, says_nothing},
    };

    double telnet_base = to_greeting_ms(dir, {"--telnet", "on", "--charset", "cp437"}, says_nothing, runs);
    double raw_base = to_greeting_ms(dir, {"--telnet", "off", "--charset", "cp437"}, says_nothing, runs);
    std::printf("--charset auto before the greeting, connect to \"Greetings\", median of %d\n", runs);
    std::printf("  %-44s %8.1f ms\n", "telnet line, --charset cp437:", telnet_base);
    for (const Row& row : telnet_rows) {
        double ms = to_greeting_ms(dir, row.options, row.client, runs);
        std::printf("  telnet, %-36s %8.1f ms   auto adds %7.1f ms\n", row.what, ms, ms - telnet_base);
    }
    std::printf("  %-44s %8.1f ms\n", "line without telnet, --charset cp437:", raw_base);
    for (const Row& row : raw_rows) {
        double ms = to_greeting_ms(dir, row.options, row.client, runs);
        std::printf("  no telnet, %-33s %8.1f ms   auto adds %7.1f ms\n", row.what, ms, ms - raw_base);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
