// The console folders on this machine besides the one a monitor looks into:
// other users' (a BBS's user), and this user's own elsewhere (a door started
// without XDG_RUNTIME_DIR, or with --console-dir), each with how to watch its
// nodes. A monitor sees only its own user's doors in one folder, so a sysop
// who runs it as root or as himself would otherwise be told that no node is
// running while a BBS's doors run.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace monitor {

// The path of every Unix socket bound to one (or only of those a process
// listens on), from the text of /proc/net/unix; abstract and unnamed sockets
// left out.
std::vector<std::string> unix_socket_paths(const std::string& proc_net_unix, bool listening_only);
// /proc/net/unix read now ("" where there is none).
std::string read_proc_net_unix();

struct ConsoleFolder {
    std::string path;
    uid_t owner = 0;
    int doors = 0;  // node sockets a process listens on there
};

// Where console folders are looked for: TMP/quillo-<uid>, RUN_USER/<uid>/quillo
// (the defaults of a door without and with XDG_RUNTIME_DIR), and the folder
// of every node socket in the listening list, wherever --console-dir put it.
struct FolderPlaces {
    std::string tmp = "/tmp";
    std::string run_user = "/run/user";
    std::vector<std::string> listening;  // unix_socket_paths of this machine, listening only
};
// This machine's places, /proc/net/unix read now.
FolderPlaces system_places();

// The console folders besides `own`, by path: those a door of its owner would
// use (a folder, not a link, that nobody but its owner may enter; a default
// folder only of the user it is named for).
std::vector<ConsoleFolder> other_console_folders(const std::string& own, const FolderPlaces& places);

// Lines that name each folder, its user and the doors listening there, and
// what to type to watch them: as `me` when the folder is one's own, else as
// its user (runuser for root, sudo for anyone else). Empty for no folders.
std::string format_other_folders(const std::string& own, const std::vector<ConsoleFolder>& folders, uid_t me);

// "uid 1001 (bbs)", or "uid 1001" for a number with no user.
std::string describe_user(uid_t uid);

}  // namespace monitor
