// How QUILLO reads a command line, the door's machine options and the sysop's
// tools alike: options by their long names or any unique prefix of one
// (--head), a value as --opt value or --opt=value, letters that may stand
// together (-hV), "--" ending the options, and what is no option (the
// operands) handed on in order; through the C library's getopt_long.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace host {

struct CommandOption {
    const char* name;   // the long name, without "--"
    char letter;        // the short form, 0 for none
    const char* needs;  // what its value is, told when it is missing ("a wiring"); nullptr: it takes none
};

enum class Operands {
    // The first operand ends the options: it and all after it are operands
    // (the door's own arguments, which may look like options).
    kEndOptions,
    // Operands may stand anywhere among the options.
    kAmongOptions,
};

struct CommandLine {
    std::span<const CommandOption> options;
    Operands operands = Operands::kAmongOptions;
    // Follows "unknown option '--x'", as " (see quillo --help)".
    const char* unknown_hint = "";
};

// Takes an option, by its index in CommandLine::options, with its value
// (empty for one that takes none); false with *error set refuses it.
using OptionTaker = std::function<bool(size_t option, const std::string& value, std::string* error)>;
// Takes an operand; false with *error set refuses it.
using OperandTaker = std::function<bool(char* operand, std::string* error)>;

// Reads argv[1] to argv[argc - 1] in order, handing each option and operand
// to its taker. An empty value is a missing one ("--com1 needs a wiring").
// False with *error set at the first argument refused, by the reader (an
// unknown or ambiguous option, a value missing or given to an option that
// takes none) or by a taker; nothing after it is read.
bool read_command_line(int argc, char* argv[], const CommandLine& line, const OptionTaker& take_option,
                       const OperandTaker& take_operand, std::string* error);

}  // namespace host
