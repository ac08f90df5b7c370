#include "monitor/monitor_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/node_socket/socket_folder.h"
#include "monitor/monitor_session.h"
#include "monitor/node_list.h"

namespace monitor {

namespace {

constexpr const char* kUsage =
    "usage: quillo monitor [--console-dir DIR] [NODE]\n"
    "       quillo monitor [--console-dir DIR] --list\n"
    "Attaches to a running node's local screen and keyboard (NODE, or the only\n"
    "node running); Ctrl-] detaches and leaves the door running.\n";

int usage_error(const std::string& text) {
    std::fprintf(stderr, "quillo monitor: %s\n%s", text.c_str(), kUsage);
    return 2;
}

bool parse_node(const char* text, int* node) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
    *node = static_cast<int>(value);
    return true;
}

}  // namespace

int run_monitor(int argc, char* argv[]) {
    std::string directory;
    bool list = false;
    int node = -1;
    for (int index = 1; index < argc; ++index) {
        const char* arg = argv[index];
        if (std::strcmp(arg, "--list") == 0 || std::strcmp(arg, "-l") == 0) {
            list = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(arg, "--console-dir") == 0) {
            if (index + 1 >= argc) return usage_error("--console-dir needs a folder");
            directory = argv[++index];
        } else if (std::strncmp(arg, "--console-dir=", 14) == 0) {
            directory = arg + 14;
        } else if (arg[0] == '-') {
            return usage_error(std::string("unknown option '") + arg + "'");
        } else if (node >= 0) {
            return usage_error("one node at a time (got '" + std::string(arg) + "' after " +
                               std::to_string(node) + ")");
        } else if (!parse_node(arg, &node)) {
            return usage_error(std::string("'") + arg + "' is not a node number");
        }
    }
    if (directory.empty()) directory = host::node_socket::default_console_dir();

    if (list) {
        std::vector<NodeEntry> nodes = list_nodes(directory);
        if (nodes.empty()) {
            std::printf("No node is running (no console sockets in %s).\n", directory.c_str());
            return 0;
        }
        std::fputs(format_node_table(nodes).c_str(), stdout);
        return 0;
    }
    if (node < 0) {
        std::vector<int> running;
        for (const NodeEntry& entry : list_nodes(directory))
            if (entry.live) running.push_back(entry.node);
        if (running.empty()) {
            std::fprintf(stderr, "quillo monitor: no node is running (no door answers in %s)\n",
                         directory.c_str());
            return 1;
        }
        if (running.size() > 1) {
            std::string numbers;
            for (int each : running) numbers += (numbers.empty() ? "" : ", ") + std::to_string(each);
            return usage_error("several nodes are running (" + numbers +
                               "): name one, as in quillo monitor " + std::to_string(running.front()));
        }
        node = running.front();
    }
    return attach_node(host::node_socket::socket_path(directory, node), node);
}

}  // namespace monitor
