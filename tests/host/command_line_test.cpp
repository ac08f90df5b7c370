// The one way QUILLO reads a command line: options and operands handed on
// in order, where the operands begin, and what is said of an argument
// refused, by the reader or by a taker.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr host::CommandOption kOptions[] = {
    {"bbs", 0, "a folder"}, {"list", 'l', nullptr}, {"lines", 0, "a number"}, {"help", 'h', nullptr}};

struct Read {
    bool ok = false;
    std::string taken;  // "--name=value" for an option, the operand as it is
    std::string error;
};

// Reads args after a program name; a taker refuses the option --lines 0 and
// the operand "bad".
Read read(host::Operands operands, const std::vector<std::string>& given) {
    std::vector<std::string> args{"program"};
    args.insert(args.end(), given.begin(), given.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Read result;
    auto take = [&result](const std::string& item) {
        result.taken += (result.taken.empty() ? "" : " ") + item;
    };
    result.ok = host::read_command_line(
        static_cast<int>(args.size()), argv.data(), {kOptions, operands, " (see --help)"},
        [&](size_t option, const std::string& value, std::string* error) {
            if (option == 2 && value == "0") {
                *error = "--lines wants more than 0";
                return false;
            }
            take(std::string("--") + kOptions[option].name + (kOptions[option].needs ? "=" + value : ""));
            return true;
        },
        [&](char* operand, std::string* error) {
            if (std::string(operand) == "bad") {
                *error = "'bad' is refused";
                return false;
            }
            take(operand);
            return true;
        },
        &result.error);
    return result;
}

TEST(CommandLine, OptionsAndOperandsAreHandedOnInOrder) {
    using host::Operands;
    struct Case {
        Operands operands;
        std::vector<std::string> args;
        const char* taken;
    };
    for (const Case& c : {
             Case{Operands::kAmongOptions, {}, ""},
             Case{Operands::kAmongOptions,
                  {"--bbs", "/sbbs", "--bbs=/enigma", "3"},
                  "--bbs=/sbbs --bbs=/enigma 3"},
             Case{Operands::kAmongOptions, {"3", "--list", "4"}, "3 --list 4"},  // operands among options
             // a unique prefix is the option
             Case{Operands::kAmongOptions, {"--lis", "--lin", "2", "--b=x"}, "--list --lines=2 --bbs=x"},
             Case{Operands::kAmongOptions, {"-lh", "-l"}, "--list --help --list"},  // letters together
             Case{Operands::kAmongOptions, {"-", ""}, "- "},                        // no options
             Case{Operands::kAmongOptions, {"--bbs", "--list"}, "--bbs=--list"},    // a value is a value
             Case{Operands::kAmongOptions, {"--list", "--", "--help", "-l"}, "--list --help -l"},
             // the first operand ends the options
             Case{Operands::kEndOptions, {"--list", "x.cnf", "--help"}, "--list x.cnf --help"},
             Case{Operands::kEndOptions, {"-", "--list"}, "- --list"},
             Case{Operands::kEndOptions, {"--help", "--", "--list"}, "--help --list"},
         }) {
        Read result = read(c.operands, c.args);
        ASSERT_TRUE(result.ok) << c.taken << ": " << result.error;
        EXPECT_EQ(result.taken, c.taken);
    }
}

TEST(CommandLine, TheFirstArgumentRefusedIsToldAndNothingAfterItTaken) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
        const char* taken;  // before the refusal
    };
    for (const Case& c : {
             Case{{"--list", "--bbs"}, "--bbs needs a folder", "--list"},
             Case{{"--bbs="}, "--bbs needs a folder", ""},
             Case{{"--bbs", ""}, "--bbs needs a folder", ""},
             Case{{"--list=yes"}, "--list takes no value (got '--list=yes')", ""},
             Case{{"--lis=yes"}, "--list takes no value (got '--lis=yes')", ""},
             Case{{"--l", "2"}, "option '--l' is ambiguous: --list, --lines", ""},
             Case{{"--l=2"}, "option '--l' is ambiguous: --list, --lines", ""},
             Case{{"--frobnicate=1", "--list"}, "unknown option '--frobnicate=1' (see --help)", ""},
             Case{{"-lx", "--list"}, "unknown option '-x' (see --help)", "--list"},
             Case{{"--lines", "0", "--frobnicate"}, "--lines wants more than 0", ""},
             Case{{"1", "bad", "--frobnicate"}, "'bad' is refused", "1"},
             Case{{"--", "bad", "x"}, "'bad' is refused", ""},
         }) {
        Read result = read(host::Operands::kAmongOptions, c.args);
        EXPECT_FALSE(result.ok) << c.error;
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.taken, c.taken) << c.error;
    }
}

}  // namespace
