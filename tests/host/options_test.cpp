// The machine options: what each sets, where the door's arguments begin, and
// what is said of a missing value, an unknown or ambiguous name.
#include "host/options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace {

// Checks the option parser through text: a row of arguments goes through parse(), which lays them
// out as a C argv for host::parse_options. A row meant to succeed is turned into one line by
// settings() and compared with the whole expected line, while a row meant to fail is compared with
// the start of its error message. The drive map is not part of that line, so it has a test of its
// own, as has the help text. Parsed carries the verdict, the message, the options and the strings
// they point into, so it must outlive any reading of the options.
struct Parsed {
    bool ok = false;
    std::string error;
    host::Options options;
    // The arguments the options point into, kept where they are.
    std::shared_ptr<std::vector<std::string>> args;
};

Parsed parse(std::vector<std::string> args) {
    Parsed parsed;
    // The strings move to the heap before any pointer to them is taken. Returning Parsed then
    // passes on only the shared pointer, whereas a vector local to this function would be
    // destroyed on return and leave the options with dangling pointers.
    parsed.args = std::make_shared<std::vector<std::string>>(std::move(args));
    // Static because argv[0] must also outlive this call, and an array because argv wants a
    // writable char*, which a string literal does not give.
    static char program[] = "quillo";
    std::vector<char*> argv{program};
    for (std::string& arg : *parsed.args) argv.push_back(arg.data());
    // argv ends in a null pointer as main's does, and argc leaves it out: for {"--com1", "stdio"}
    // the vector holds four entries and argc is 3.
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    parsed.ok = host::parse_options(argc, argv.data(), &parsed.options, &parsed.error);
    return parsed;
}

// The settings that differ from the defaults, in one line, then the door's
// arguments after its program name.
std::string settings(const host::Options& o) {
    std::string text;
    // Puts a space before each item but the first, so items appear in the order of the checks
    // below and not in the order the options were given. "-hV" and "-Vh" would read alike.
    auto add = [&text](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
    if (o.screen == host::ScreenMode::kHeadless) add("headless");
    if (o.screen == host::ScreenMode::kTerminal) add("terminal");
    // The cast drops any fraction, so a rate of 60 reads "rate=60"; a row with a fractional rate
    // would lose that part here.
    if (o.clock_rate != 1.0) add("rate=" + std::to_string(static_cast<int>(o.clock_rate)));
    // Ports count from 0 in the array and from 1 in the text: com[1] set to "tcp:bbs:23" reads
    // "com2=tcp:bbs:23".
    for (size_t i = 0; i < o.com.size(); ++i)
        if (!o.com[i].empty()) add("com" + std::to_string(i + 1) + "=" + o.com[i]);
    if (o.telnet != "auto") add("telnet=" + o.telnet);
    if (!o.speaker) add("silent");
    // The third state, automatic, is the default and adds nothing. That is why "--console on
    // --console auto" leaves an empty line of settings.
    if (o.monitor_socket == host::MonitorSocketMode::kOn) add("console=on");
    if (o.monitor_socket == host::MonitorSocketMode::kOff) add("console=off");
    if (!o.monitor_socket_dir.empty()) add("console-dir=" + o.monitor_socket_dir);
    if (o.show_help) add("help");
    if (o.show_version) add("version");
    if (!o.drop_dir.empty()) add("drop=" + o.drop_dir);
    if (!o.drop_file.empty()) add("drop-file=" + o.drop_file);
    if (!o.sysop_name.empty()) add("sysop=" + o.sysop_name);
    if (o.sysop_name_always) add("sysop-always");
    if (o.node != 0) add("node=" + std::to_string(o.node));
    if (o.credit != "host-record") add("credit=" + o.credit);
    if (!o.log_path.empty()) add("log=" + o.log_path);
    if (o.listen_timeout_seconds != 60) add("listen=" + std::to_string(o.listen_timeout_seconds));
    if (o.lock_timeout_seconds != 10) add("lock=" + std::to_string(o.lock_timeout_seconds));
    // The bar is added even when nothing was set, so default options without arguments give " |",
    // with its leading space.
    text += " |";
    // Skips the program name at 0 and stops before the last entry, the terminating null, which
    // must not reach std::string. Writing i + 1 < size() instead of i < size() - 1 also keeps an
    // empty list from wrapping around to a huge unsigned bound.
    for (size_t i = 1; i + 1 < o.program_args.size(); ++i) text += std::string(" ") + o.program_args[i];
    return text;
}

TEST(MachineOptions, WhatEachSetsAndWhereTheDoorsArgumentsBegin) {
    struct Case {
        std::vector<std::string> args;
        const char* settings;
    };
    for (const Case& c : {
             // Some rows pin down an order of work. With "--drop-dir /bbs/node{node} --node 2" the
             // number comes after the directory that uses it, so {node} can be replaced only once
             // all options are read. A lone "3" counts as the node and fills {node} in the same
             // way, yet "7 QUILLO.CNF" stays with the door, and so does "0" after "--", being
             // outside the node range.
             Case{{}, " |"},
             Case{{"QUILLO.CNF"}, " | QUILLO.CNF"},
             Case{{"--headless", "--com1", "stdio", "NODE1.CNF"}, "headless com1=stdio | NODE1.CNF"},
             Case{{"--com2=tcp:bbs:23", "--telnet=on"}, "com2=tcp:bbs:23 telnet=on |"},
             Case{{"--com3", "stdio@3E8,5", "--com4", "fd:5"}, "com3=stdio@3E8,5 com4=fd:5 |"},
             Case{{"--terminal", "--no-speaker", "--clock-rate", "60"}, "terminal rate=60 silent |"},
             Case{{"-h"}, "help |"},
             Case{{"--help"}, "help |"},
             Case{{"-V"}, "version |"},
             Case{{"--version"}, "version |"},
             Case{{"-hV"}, "help version |"},
             Case{{"--headl"}, "headless |"},  // a unique prefix is the option
             // the door's arguments: after "--", or from the first non-option on
             Case{{"--headless", "--", "--com1", "X.CNF"}, "headless | --com1 X.CNF"},
             Case{{"X.CNF", "--headless"}, " | X.CNF --headless"},
             Case{{"-", "--headless"}, " | - --headless"},
             Case{{"--console", "on", "--console-dir", "/run/q"}, "console=on console-dir=/run/q |"},
             Case{{"--console=off"}, "console=off |"},
             Case{{"--console", "on", "--console", "auto"}, " |"},
             // one configuration for every node
             Case{{"--drop-dir", "/bbs/node{node}", "--node", "2"}, "drop=/bbs/node2 node=2 |"},
             Case{{"--node=12", "--drop-dir={node}/x{node}"}, "drop=12/x12 node=12 |"},
             Case{{"--drop-dir", "/bbs/temp", "NODE.CNF"}, "drop=/bbs/temp | NODE.CNF"},
             // a bare number as the only argument is the node (Magicka)
             Case{{"--drop-dir", "/m/node{node}", "3"}, "drop=/m/node3 node=3 |"},
             Case{{"--drop-file", "door32"}, "drop-file=DOOR32.SYS |"},
             Case{{"--drop-file=DOOR32.SYS"}, "drop-file=DOOR32.SYS |"},
             Case{{"--drop-file", "Door"}, "drop-file=DOOR.SYS |"},
             Case{{"--drop-file", "door.SYS", "--drop-dir", "/n"}, "drop=/n drop-file=DOOR.SYS |"},
             Case{{"--drop-file", "chain"}, "drop-file=CHAIN.TXT |"},
             Case{{"--drop-file", "CHAIN.TXT"}, "drop-file=CHAIN.TXT |"},
             Case{{"--drop-file", "dorinfo"}, "drop-file=DORINFO |"},  // the DORINFOn.DEF there is
             Case{{"--drop-file", "dorinfo1.def"}, "drop-file=DORINFO1.DEF |"},
             Case{{"--drop-file", "DORINFO3"}, "drop-file=DORINFO3.DEF |"},
             // the sysop's name, without blanks around it, in code page 437
             Case{{"--sysop-name", "Jane Doe"}, "sysop=Jane Doe |"},
             Case{{"--sysop-name=  The Sysop "}, "sysop=The Sysop |"},
             Case{{"--sysop-name", "J\xc3\xb6rg M\xc3\xbcller"}, "sysop=J\x94rg M\x81ller |"},
             Case{{"--sysop-name", "J\x94rg"}, "sysop=J\x94rg |"},  // code page 437 already
             Case{{"--sysop-name-always", "--sysop-name", "Jane"}, "sysop=Jane sysop-always |"},
             Case{{"7"}, "node=7 |"},
             Case{{"7", "QUILLO.CNF"}, " | 7 QUILLO.CNF"},  // not the only argument: the door's
             Case{{"--", "0"}, " | 0"},                     // no node number
             Case{{"--credit", "moduser", "--log", "/var/log/quillo.log"},
                  "credit=moduser log=/var/log/quillo.log |"},
             Case{{"--credit=door-sys", "--listen-timeout", "5"}, "credit=door-sys listen=5 |"},
             Case{{"--lock-timeout", "3"}, "lock=3 |"},
             Case{{"--lock-timeout=0"}, "lock=0 |"},  // give up at the first refusal
             // a later value wins
             Case{{"--telnet", "on", "--telnet", "off"}, "telnet=off |"},
         }) {
        Parsed parsed = parse(c.args);
        // A refused row ends the whole test here, since its options mean nothing; the rows after
        // it are then not tried. A wrong setting below only records a failure and goes on.
        ASSERT_TRUE(parsed.ok) << c.settings << ": " << parsed.error;
        // Comparing the whole line also catches an option that changes a setting it should leave
        // alone, provided settings() prints that setting. A new option needs a check there before
        // a row can cover it.
        EXPECT_EQ(settings(parsed.options), c.settings);
    }
}

TEST(MachineOptions, BadOptionsAreToldForWhatTheyAre) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    for (const Case& c : {
             // Many rows sit at a limit. A name of 32 characters is one over the 31 allowed, and a
             // listen timeout of 0 is refused although a lock timeout of 0 is accepted above. An
             // empty value, as in "--com4=", is reported like a missing one, and so is a name of
             // blanks only. In "-hx" the h is accepted and the message names just -x.
             Case{{"--com1"}, "--com1 needs a wiring"},
             Case{{"--com4="}, "--com4 needs a wiring"},
             Case{{"--com1", ""}, "--com1 needs a wiring"},
             Case{{"--headless", "--telnet"}, "--telnet needs on, off or auto"},
             Case{{"--drive"}, "--drive needs LETTER=DIRECTORY"},
             Case{{"--clock-rate"}, "--clock-rate needs a number"},
             Case{{"--drop-dir"}, "--drop-dir needs a directory"},
             Case{{"--drop-file"}, "--drop-file needs door.sys, door32.sys, chain.txt or dorinfo1.def"},
             Case{
                 {"--drop-file", "exitinfo.bbs"},
                 "--drop-file wants door.sys, door32.sys, chain.txt or dorinfo1.def (or door, door32, chain, "
                 "dorinfo; dorinfoN.def for RBBS's node N) (got 'exitinfo.bbs')"},
             Case{{"--drop-file", "door32.sy"}, "--drop-file wants door.sys, door32.sys"},
             Case{{"--drop-file", "dorinfo0.def"}, "--drop-file wants door.sys, door32.sys"},
             Case{{"--drop-file", "dorinfo1.txt"}, "--drop-file wants door.sys, door32.sys"},
             Case{{"--sysop-name"}, "--sysop-name needs a name"},
             Case{{"--sysop-name", "   "}, "--sysop-name needs a name"},
             Case{{"--sysop-name", "Jane\x1b[2J"}, "--sysop-name wants a name of letters, with no control"},
             Case{{"--sysop-name", std::string(32, 'x')},
                  "--sysop-name wants a name of at most 31 characters (got 'xxxxxxxx"},
             Case{{"--sysop-name-always"}, "--sysop-name-always needs --sysop-name NAME"},
             Case{{"--sysop", "Jane"}, "option '--sysop' is ambiguous: --sysop-name, --sysop-name-always"},
             Case{{"--drop", "x"}, "option '--drop' is ambiguous: --drop-dir, --drop-file"},
             Case{{"--node"}, "--node needs a node number"},
             Case{{"--credit"}, "--credit needs host-record, moduser or door-sys"},
             Case{{"--log="}, "--log needs a file"},
             Case{{"--listen-timeout"}, "--listen-timeout needs a number of seconds"},
             Case{{"--lock-timeout"}, "--lock-timeout needs a number of seconds"},
             Case{{"--lock-timeout", "-1"}, "--lock-timeout wants seconds from 0 to 3600 (got '-1')"},
             Case{{"--lock-timeout", "10s"}, "--lock-timeout wants seconds from 0 to 3600 (got '10s')"},
             Case{{"--node", "0"}, "--node wants a node number from 1 to 32767 (got '0')"},
             Case{{"--node", "2x"}, "--node wants a node number from 1 to 32767 (got '2x')"},
             Case{{"--node", "40000"}, "--node wants a node number from 1 to 32767"},
             Case{{"--credit", "pcboard"}, "--credit wants host-record, moduser or door-sys (got 'pcboard')"},
             Case{{"--listen-timeout", "0"}, "--listen-timeout wants seconds from 1 to 86400 (got '0')"},
             Case{{"--drop-dir", "/bbs/node{node}"},
                  "--drop-dir /bbs/node{node}: {node} needs the node number (--node N)"},
             Case{{"--frobnicate", "QUILLO.CNF"}, "unknown option '--frobnicate' (see quillo --help)"},
             Case{{"-x"}, "unknown option '-x' (see quillo --help)"},
             Case{{"-hx"}, "unknown option '-x' (see quillo --help)"},
             Case{{"--co", "stdio"}, "option '--co' is ambiguous: --com1, --com2, --com3, --com4"},
             Case{{"--headless=yes"}, "--headless takes no value (got '--headless=yes')"},
             Case{{"--telnet", "maybe"}, "--telnet wants on, off or auto (got 'maybe')"},
             Case{{"--clock-rate", "0"}, "--clock-rate wants a positive number"},
             Case{{"--console", "yes"}, "--console wants on, off or auto (got 'yes')"},
             Case{{"--console"}, "--console needs on, off or auto"},
             Case{{"--console-dir"}, "--console-dir needs a folder"},
             Case{{"--clock-rate", "fast"}, "--clock-rate wants a positive number"},
             Case{{"--drive", "CC=/"}, "--drive wants LETTER=DIRECTORY"},
             Case{{"--drive", "D=/nonexistent/dir"},
                  "--drive D=/nonexistent/dir: '/nonexistent/dir' is not a directory"},
         }) {
        Parsed parsed = parse(c.args);
        EXPECT_FALSE(parsed.ok) << c.error;
        // rfind with position 0 can match only at the very start, so this asks whether the message
        // begins with the expected text. Rows may therefore stop early: "--co" also begins
        // --console, and whatever follows --com4 in that message goes unchecked.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
    }
}

TEST(MachineOptions, ADriveMapGivenReplacesTheDefault) {
    quillo_test::ScratchDirectory dir;
    // The second argument shows that a lower-case letter and a colon after it are accepted, so
    // "e:=/" means the same as "E=/". D needs a directory that exists, hence the scratch one: a
    // missing directory is an error.
    Parsed parsed = parse({"--drive", "D=" + dir.path(), "--drive=e:=/"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Roots are indexed by letter from A at 0, so C is 2, D is 3 and E is 4. Naming any drive
    // drops the default map, which leaves C empty although no argument mentions it.
    EXPECT_EQ(parsed.options.drives.roots[2], "") << "C: is no longer the root";
    EXPECT_EQ(parsed.options.drives.roots[3], dir.path());
    EXPECT_EQ(parsed.options.drives.roots[4], "/");
}

TEST(MachineOptions, HelpDescribesEveryOption) {
    std::string help = host::usage_text();
    // The two spaces before and the one after tie the match to an option's own entry: "--node N"
    // is not found by a mention in running text after a single space, nor as the start of a longer
    // word.
    for (const char* name :
         {"--drive X=DIR", "--headless", "--terminal", "--clock-rate N", "--comN WIRING", "--telnet MODE",
          "--no-speaker", "-h, --help", "-V, --version", "--drop-dir DIR", "--drop-file NAME", "--node N",
          "--credit TARGET", "--log FILE", "--listen-timeout S", "--lock-timeout S", "--console MODE",
          "--console-dir DIR", "--sysop-name NAME"})
        EXPECT_NE(help.find(std::string("  ") + name + " "), std::string::npos) << name;
    // Kept out of the list above because a line break, not a space, follows this name.
    EXPECT_NE(help.find("  --sysop-name-always\n"), std::string::npos);
    // Walks the text one line at a time, the break itself not counted, so a line may fill exactly
    // 80 columns. Text after the last line break would not be measured.
    for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
}

}  // namespace
