// QUILLO: the door on its machine, the sysop's monitor and the sysop's reader
// of the comments. The machine options come first on the command line; the
// door sees the rest.
#include <cstring>

#include "app/comment_flow.h"
#include "host/boot.h"
#include "monitor/comments/comments_command.h"
#include "monitor/monitor_command.h"

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "monitor") == 0) return monitor::run_monitor(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "comments") == 0) return monitor::run_comments(argc - 1, argv + 1);
    return host::boot(argc, argv, quillo::main);
}
