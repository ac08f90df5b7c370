#include "host/command_line.h"

#include <getopt.h>

#include <cstring>
#include <vector>

namespace host {

namespace {

// getopt_long's value for an option: its letter, or for one without a letter
// its index above every character.
constexpr int kIndexBase = 256;

int value_of(const CommandLine& line, size_t index) {
    char letter = line.options[index].letter;
    return letter != 0 ? static_cast<unsigned char>(letter) : kIndexBase + static_cast<int>(index);
}

// The option getopt_long gave as `value`; options.size() when none.
size_t index_of(const CommandLine& line, int value) {
    if (value >= kIndexBase && static_cast<size_t>(value - kIndexBase) < line.options.size())
        return static_cast<size_t>(value - kIndexBase);
    for (size_t index = 0; index < line.options.size(); ++index)
        if (line.options[index].letter != 0 && value_of(line, index) == value) return index;
    return line.options.size();
}

std::string shown_name(const CommandOption& option) {
    return std::string("--") + option.name;
}

std::string missing_value(const CommandOption& option) {
    return shown_name(option) + " needs " + option.needs;
}

// What to say of an argument getopt_long refused: a value given to an option
// that takes none, a prefix of several names, or an unknown option. `value`
// is getopt_long's optopt: the option's value when it knows the option, the
// letter of an unknown short one, else 0.
std::string refusal(const CommandLine& line, const char* arg, int value) {
    const bool long_form = std::strncmp(arg, "--", 2) == 0;
    const std::string unknown = std::string("unknown option '");
    if (value != 0) {
        size_t index = index_of(line, value);
        if (long_form && index < line.options.size())
            return shown_name(line.options[index]) + " takes no value (got '" + arg + "')";
        return unknown + '-' + static_cast<char>(value) + "'" + line.unknown_hint;
    }
    std::string given = arg;
    given = given.substr(0, given.find('='));
    if (long_form && given.size() > 2) {
        std::string candidates;
        int found = 0;
        for (const CommandOption& option : line.options) {
            std::string name = shown_name(option);
            if (name.compare(0, given.size(), given) != 0) continue;
            candidates += (found++ ? ", " : "") + name;
        }
        if (found > 1) return "option '" + given + "' is ambiguous: " + candidates;
    }
    return unknown + arg + "'" + line.unknown_hint;
}

}  // namespace

bool read_command_line(int argc, char* argv[], const CommandLine& line, const OptionTaker& take_option,
                       const OperandTaker& take_operand, std::string* error) {
    std::vector<option> long_options;
    long_options.reserve(line.options.size() + 1);
    // '+': the first operand ends the options; '-': each operand is handed
    // back in its place (as the value 1), whatever POSIXLY_CORRECT says.
    // ':': a missing value is told apart from an unknown option.
    std::string letters = line.operands == Operands::kEndOptions ? "+:" : "-:";
    for (size_t index = 0; index < line.options.size(); ++index) {
        const CommandOption& entry = line.options[index];
        long_options.push_back(
            {entry.name, entry.needs ? required_argument : no_argument, nullptr, value_of(line, index)});
        if (entry.letter != 0) {
            letters += entry.letter;
            if (entry.needs) letters += ':';
        }
    }
    long_options.push_back({nullptr, 0, nullptr, 0});

    optind = 0;  // a fresh scan, also of a line read before
    opterr = 0;
    for (;;) {
        const int at = optind == 0 ? 1 : optind;  // the argument getopt_long reads now
        const int got = getopt_long(argc, argv, letters.c_str(), long_options.data(), nullptr);
        if (got == -1) break;
        if (got == 1) {
            if (!take_operand(optarg, error)) return false;
            continue;
        }
        if (got == ':' || got == '?') {
            size_t index = index_of(line, optopt);
            if (got == ':' && index < line.options.size())
                *error = missing_value(line.options[index]);
            else
                *error = refusal(line, at < argc ? argv[at] : "", optopt);
            return false;
        }
        const size_t index = index_of(line, got);
        const CommandOption& option = line.options[index];
        std::string value = optarg ? optarg : "";
        if (option.needs && value.empty()) {
            *error = missing_value(option);
            return false;
        }
        if (!take_option(index, value, error)) return false;
    }
    // After "--", or from the first operand on when it ends the options.
    for (int index = optind; index < argc; ++index)
        if (!take_operand(argv[index], error)) return false;
    return true;
}

}  // namespace host
