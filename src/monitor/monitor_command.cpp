/*
 * Turns a quillo monitor command line into either a printed table of nodes or an attachment to one
 * door. run_monitor() reads the options, checks the console folder before it lists anything in it,
 * and narrows the list when --bbs is given. For --list it prints what is left; otherwise choose()
 * must settle on exactly one live door, whose path goes to attach_node(). Whatever stops this on
 * the way is told on standard error and becomes the exit code.
 */
#include "monitor/monitor_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/node_socket/socket_folder.h"
#include "monitor/console_folders.h"
#include "monitor/monitor_session.h"
#include "monitor/node_list.h"

namespace monitor {

namespace {

// Printed on standard output for --help, and on standard error after each usage error.
constexpr const char* kUsage =
    "usage: quillo monitor [--console-dir DIR] [--bbs FOLDER] [NODE]\n"
    "       quillo monitor [--console-dir DIR] [--bbs FOLDER] --list\n"
    "Attaches to a running node's local screen and keyboard (NODE, or the only\n"
    "node running); Ctrl-] detaches and leaves the door running. Where two BBSes\n"
    "run a node of that number, --bbs names one by its folder as --list shows it\n"
    "(its last components are enough: --bbs sbbs for /sbbs).\n";

// Returns the exit code 2 so that a caller can report and leave in one statement. The usage text
// follows the message because naming a node or a BBS is what helps here.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "quillo monitor: %s\n%s", text.c_str(), kUsage);
    return 2;
}

// For what a different command line need not cure: exit code 1, and no usage text.
int failure(const std::string& text) {
    std::fprintf(stderr, "quillo monitor: %s\n", text.c_str());
    return 1;
}

// Accepts a whole decimal number from 0 to 65535 and leaves *node alone otherwise. "12a" fails
// because end stops at the 'a', an empty string because end never moves. A number too large for
// long comes back from strtol as the largest long, which the range test refuses. Negative numbers
// must fail, since run_monitor() uses -1 for no node given.
bool parse_node(const char* text, int* node) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
    *node = static_cast<int>(value);
    return true;
}

// "quillo monitor --bbs sbbs 1, quillo monitor --bbs drop 1": what to type
// for each of the doors.
std::string commands_for(const std::vector<const NodeEntry*>& doors) {
    // Filled in the order of doors, since names[i] is later paired with doors[i]. The names are
    // shortened together in one call, not door by door.
    std::vector<std::string> folders;
    folders.reserve(doors.size());
    for (const NodeEntry* door : doors) folders.push_back(door->answer.status.bbs);
    std::vector<std::string> names = short_bbs_names(folders);
    std::string text;
    for (size_t i = 0; i < doors.size(); ++i) {
        if (!text.empty()) text += ", ";
        text += "quillo monitor --bbs " + names[i] + " " + std::to_string(doors[i]->node);
    }
    return text;
}

// The door to attach to among those listed, or the exit code and what is
// said when there is none or more than one.
// `elsewhere`: the other console folders, told after a node not found.
int choose(const std::vector<NodeEntry>& nodes, std::string directory, int node, const std::string& bbs,
           const std::string& elsewhere, const NodeEntry** chosen) {
    // Only the wording of the messages changes here; the entries were already narrowed by
    // run_monitor().
    if (!bbs.empty()) directory += " for the BBS " + bbs;
    // These point into the caller's nodes, as *chosen will, so that vector must stay unchanged for
    // as long as the chosen entry is used.
    std::vector<const NodeEntry*> doors;
    const NodeEntry* untrusted = nullptr;
    const NodeEntry* out_of_reach = nullptr;
    const NodeEntry* stale = nullptr;
    for (const NodeEntry& entry : nodes) {
        // A negative node means that none was asked for, and then each entry counts.
        if (node >= 0 && entry.node != node) continue;
        if (entry.live()) doors.push_back(&entry);
        // Of each kind of socket that cannot be watched, the first is kept, to explain the failure
        // if no live door turns up.
        if (entry.answer.kind == NodeAnswer::Kind::kUntrusted && !untrusted) untrusted = &entry;
        if (entry.answer.kind == NodeAnswer::Kind::kNoAccess && !out_of_reach) out_of_reach = &entry;
        if (entry.answer.kind == NodeAnswer::Kind::kNoDoor && !stale) stale = &entry;
    }
    if (doors.size() == 1) {
        *chosen = doors.front();
        return 0;
    }
    // The reasons are tried in order: a door that is not trusted, then one out of reach, then a
    // stale socket. The stale one is told only when a node was asked for by number: with no number
    // and nothing but stale sockets, the answer is that no node is running.
    if (doors.empty()) {
        if (untrusted) return failure("not watching: " + untrusted->answer.why);
        if (out_of_reach)
            return failure("not watching: " + out_of_reach->path + " is a socket you may not write to (" +
                           out_of_reach->answer.why + ")");
        if (node < 0) return failure("no node is running (no door answers in " + directory + ")" + elsewhere);
        const std::string where = "node " + std::to_string(node);
        if (stale && stale->removed)
            return failure("the door of " + where + " is gone (it left its socket " + stale->path +
                           " behind, now removed)");
        if (stale)
            return failure("the door of " + where + " is gone (" + stale->path + " is a socket left behind" +
                           (stale->answer.why.empty() ? "" : ", " + stale->answer.why) + ")");
        return failure("no door is serving " + where + " (no console socket for it in " + directory + ")" +
                       elsewhere);
    }
    // Compares each pair once. Doors 1, 2 and 1 set this, so a bare number would not tell them
    // apart and the message names the BBS of each.
    bool numbers_repeat = false;
    for (size_t i = 0; i < doors.size(); ++i)
        for (size_t j = i + 1; j < doors.size(); ++j)
            if (doors[i]->node == doors[j]->node) numbers_repeat = true;
    // With a number given, all the doors left share it, so only the BBS can decide between them.
    if (node >= 0) {
        std::string folders;
        for (const NodeEntry* door : doors)
            folders += (folders.empty() ? "" : ", ") + door->answer.status.bbs;
        return usage_error("node " + std::to_string(node) + " runs on " + std::to_string(doors.size()) +
                           " BBSes here (" + folders + "): name one, as in " + commands_for(doors));
    }
    std::string numbers;
    for (const NodeEntry* door : doors) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(door->node);
        if (numbers_repeat) numbers += " of " + door->answer.status.bbs;
    }
    if (numbers_repeat)
        return usage_error("several nodes are running (" + numbers + "): name one, as in " +
                           commands_for(doors));
    // The numbers differ here, so one is enough: for doors 1 and 3 this says "(1, 3)" and suggests
    // quillo monitor 1.
    return usage_error("several nodes are running (" + numbers + "): name one, as in quillo monitor " +
                       std::to_string(doors.front()->node));
}

}  // namespace

int run_monitor(int argc, char* argv[]) {
    std::string directory;
    std::string bbs;
    bool list = false;
    bool help = false;
    int node = -1;
    // The callback tells options apart by their index, so a new option needs the same place in
    // this list and in kOptions.
    enum : size_t { kList, kHelp, kConsoleDir, kBbs };  // as in kOptions
    static constexpr host::CommandOption kOptions[] = {{"list", 'l', nullptr},
                                                       {"help", 'h', nullptr},
                                                       {"console-dir", 0, "a folder"},
                                                       {"bbs", 0, "a folder"}};
    std::string error;
    bool read = host::read_command_line(
        argc, argv, {kOptions},
        [&](size_t option, const std::string& value, std::string*) {
            switch (option) {
                case kList: list = true; break;
                case kHelp: help = true; break;
                case kConsoleDir: directory = value; break;
                case kBbs: bbs = value; break;
                default: break;
            }
            return true;
        },
        [&node](char* operand, std::string* refusal) {
            // node is still -1 until a first operand was read, so "1 2" is refused with "got '2'
            // after 1".
            if (node >= 0) {
                *refusal = "one node at a time (got '" + std::string(operand) + "' after " +
                           std::to_string(node) + ")";
                return false;
            }
            if (!parse_node(operand, &node)) {
                *refusal = std::string("'") + operand + "' is not a node number";
                return false;
            }
            return true;
        },
        &error);
    // A command line that could not be read is reported even when it also asked for help.
    if (!read) return usage_error(error);
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (directory.empty()) directory = host::node_socket::default_folder();

    // The folder is trusted as the door trusts it, or nothing in it is.
    std::string why;
    // Done before anything in the folder is listed. An unsafe folder ends the run, a safe one is
    // listed below, and any other state leaves the list empty, so the usual message that no node
    // is running follows.
    host::node_socket::FolderState folder = host::node_socket::check_folder(directory, &why);
    if (folder == host::node_socket::FolderState::kUnsafe)
        return failure("not watching through " + directory + ": " + why +
                       "; a door of yours would not use it, and nothing in it is trusted");
    // A folder of one's own that one may not read or enter hides every node
    // in it: that is said, not "no node is running".
    if (folder == host::node_socket::FolderState::kSafe && ::access(directory.c_str(), R_OK | X_OK) != 0)
        return failure("cannot look into " + directory + ": " + std::strerror(errno));
    std::vector<NodeEntry> nodes;
    if (folder == host::node_socket::FolderState::kSafe) nodes = list_nodes(directory);
    // From here on nodes holds only live doors of the named BBS, both for the table and for
    // choose().
    if (!bbs.empty()) {
        std::vector<NodeEntry> named;
        for (const NodeEntry& entry : nodes)
            if (entry.live() && names_bbs(bbs, entry.answer.status.bbs)) named.push_back(entry);
        nodes = named;
    }

    // Where else doors may be listening: another user's folder (a BBS's), or
    // one's own elsewhere.
    const std::string elsewhere =
        format_other_folders(directory, other_console_folders(directory, system_places()), geteuid());

    if (list) {
        bool any = false;
        // An entry whose socket was removed is no running node. If there are only such entries,
        // the message that none is running is printed, followed by what was removed.
        for (const NodeEntry& entry : nodes) any = any || !entry.removed;
        if (any)
            std::fputs(format_node_table(nodes).c_str(), stdout);
        else
            std::printf("No node is running (no console sockets in %s%s).\n", directory.c_str(),
                        bbs.empty() ? "" : (" for the BBS " + bbs).c_str());
        std::fputs(format_removed(nodes).c_str(), stdout);
        std::fputs(elsewhere.c_str(), stdout);
        return 0;
    }
    const NodeEntry* chosen = nullptr;
    std::string after_failure;  // on the lines after the failure's own, without a last newline
    if (!elsewhere.empty()) {
        // failure() ends its text with a newline, so the last one of elsewhere is dropped:
        // "a\nb\n" is passed on as "\na\nb".
        after_failure = '\n';
        after_failure.append(elsewhere, 0, elsewhere.size() - 1);
    }
    // chosen points into nodes, which lives until attach_node() returns.
    if (int code = choose(nodes, directory, node, bbs, after_failure, &chosen); code != 0) return code;
    return attach_node(chosen->path, chosen->node);
}

}  // namespace monitor
