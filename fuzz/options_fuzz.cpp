// The machine options as a launcher or a sysop's typing may give them: any
// arguments are accepted or refused with a message, never a crash; what is
// accepted is whole (the door's argv ends in a null, and its values are
// within their ranges).
//
// Input: the arguments after the program name, each ended by a NUL byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"quillo"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    if (words.size() > 64) return -1;  // no launcher passes that many
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    host::Options options;
    std::string error;
    bool accepted = host::parse_options(static_cast<int>(words.size()), argv.data(), &options, &error);
    if (!accepted) {
        quillo_fuzz::require(!error.empty(), "options were refused without a message");
        return 0;
    }
    quillo_fuzz::require(error.empty(), "options were accepted with a message");
    quillo_fuzz::require(!options.program_args.empty() && options.program_args.back() == nullptr,
                         "the door's arguments do not end in a null");
    quillo_fuzz::require(options.program_args.size() <= words.size() + 1,
                         "the door got more arguments than given");
    quillo_fuzz::require(options.node >= 0 && options.node <= 32767,
                         "a node number out of range was accepted");
    quillo_fuzz::require(options.lock_timeout_seconds >= 0 && options.lock_timeout_seconds <= 3600,
                         "a lock timeout out of range was accepted");
    quillo_fuzz::require(options.listen_timeout_seconds >= 1 && options.listen_timeout_seconds <= 86400,
                         "a listen timeout out of range was accepted");
    quillo_fuzz::require(options.clock_rate > 0 && options.clock_rate <= 100000,
                         "a clock rate out of range was accepted");
    quillo_fuzz::require(options.drop_dir.find("{node}") == std::string::npos,
                         "{node} was left in --drop-dir");
    quillo_fuzz::require(
        options.credit == "host-record" || options.credit == "moduser" || options.credit == "door-sys",
        "an unknown credit target was accepted");
    (void)host::usage_text();
    return 0;
}
