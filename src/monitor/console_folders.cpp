#include "monitor/console_folders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "host/node_socket/socket_folder.h"

namespace monitor {

namespace {

// The kernel's flag of a socket that listens (__SO_ACCEPTCON).
constexpr unsigned long kListening = 0x10000;

// A path another user chose is shown only when it cannot drive the terminal.
bool printable(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// The path as a shell word: as it is when it needs no quotes, else quoted.
std::string shell_word(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string("/._+,:@%-").find(c) == std::string::npos)
            plain = false;
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    std::string lexical = path;
    while (lexical.size() > 1 && lexical.back() == '/') lexical.pop_back();
    return lexical;
}

// Whether a door of its owner would use the folder: a folder, not a link,
// that nobody else may enter; of `owner` when one is asked for.
bool console_folder(const std::string& path, uid_t* owner, const uid_t* named_for) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) != 0)
        return false;
    if (named_for && info.st_uid != *named_for) return false;
    *owner = info.st_uid;
    return true;
}

// The uids of the entries NAME<uid>SUFFIX... in a folder: quillo-1000 in
// /tmp, 1000 in /run/user.
std::vector<uid_t> numbered_entries(const std::string& folder, const std::string& prefix) {
    std::vector<uid_t> uids;
    DIR* entries = ::opendir(folder.c_str());
    if (!entries) return uids;
    while (const dirent* entry = ::readdir(entries)) {
        std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string digits = name.substr(prefix.size());
        if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        unsigned long uid = std::strtoul(digits.c_str(), nullptr, 10);
        if (uid <= UINT_MAX) uids.push_back(static_cast<uid_t>(uid));
    }
    ::closedir(entries);
    return uids;
}

}  // namespace

std::vector<std::string> unix_socket_paths(const std::string& proc_net_unix, bool listening_only) {
    std::vector<std::string> paths;
    std::istringstream lines(proc_net_unix);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        // Num: RefCount Protocol Flags Type St Inode Path
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode;
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode)) continue;
        if (slot.empty() || slot.back() != ':') continue;
        if (listening_only && (std::strtoul(flags.c_str(), nullptr, 16) & kListening) == 0) continue;
        std::string path;
        std::getline(fields, path);
        if (!path.empty() && path.front() == ' ') path.erase(0, 1);
        if (path.empty() || path.front() != '/') continue;  // unnamed, abstract (@) or relative
        paths.push_back(path);
    }
    return paths;
}

std::string read_proc_net_unix() {
    std::ifstream proc("/proc/net/unix");
    std::ostringstream text;
    text << proc.rdbuf();
    return text.str();
}

FolderPlaces system_places() {
    FolderPlaces places;
    places.listening = unix_socket_paths(read_proc_net_unix(), true);
    return places;
}

std::vector<ConsoleFolder> other_console_folders(const std::string& own, const FolderPlaces& places) {
    const std::string mine = canonical(own);
    std::map<std::string, ConsoleFolder> found;  // by the folder's canonical path
    auto consider = [&](const std::string& path, const uid_t* named_for) {
        if (!printable(path)) return;
        uid_t owner = 0;
        if (!console_folder(path, &owner, named_for)) return;
        std::string key = canonical(path);
        if (key == mine || found.count(key)) return;
        found[key] = ConsoleFolder{path, owner, 0};
    };
    for (uid_t uid : numbered_entries(places.tmp, "quillo-"))
        consider(places.tmp + "/quillo-" + std::to_string(uid), &uid);
    for (uid_t uid : numbered_entries(places.run_user, ""))
        consider(places.run_user + "/" + std::to_string(uid) + "/quillo", &uid);
    std::map<std::string, int> doors;
    for (const std::string& path : places.listening) {
        size_t slash = path.rfind('/');
        bool hashed = false;
        if (!host::node_socket::socket_name_node(path.substr(slash + 1), &hashed) || !hashed) continue;
        std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        consider(folder, nullptr);
        if (printable(folder)) ++doors[canonical(folder)];
    }
    std::vector<ConsoleFolder> folders;
    for (auto& [key, folder] : found) {
        auto listening = doors.find(key);
        if (listening != doors.end()) folder.doors = listening->second;
        folders.push_back(folder);
    }
    return folders;
}

std::string describe_user(uid_t uid) {
    std::string text = "uid ";
    text += std::to_string(uid);
    if (const passwd* user = ::getpwuid(uid)) text += std::string(" (") + user->pw_name + ")";
    return text;
}

std::string format_other_folders(const std::string& own, const std::vector<ConsoleFolder>& folders,
                                 uid_t me) {
    if (folders.empty()) return "";
    std::string text = "Console folders besides " + own +
                       "; a monitor watches the doors in one folder, and only as the folder's user:\n";
    for (const ConsoleFolder& folder : folders) {
        const passwd* user = ::getpwuid(folder.owner);
        const bool named = user != nullptr;
        std::string name = "#";  // sudo's form of a uid without a user
        if (named)
            name = user->pw_name;
        else
            name += std::to_string(folder.owner);
        text += "  ";
        text += folder.path;
        if (folder.owner == me) {
            text += ", yours, ";
        } else {
            text += ", of ";
            text += describe_user(folder.owner);
            text += ", ";
        }
        text += folder.doors == 0   ? "no door listening"
                : folder.doors == 1 ? "1 door listening"
                                    : std::to_string(folder.doors) + " doors listening";
        text += "; to watch: ";
        if (folder.owner != me) {
            text += me == 0 && named ? "runuser -u " : "sudo -u ";
            text += shell_word(name);
            text += me == 0 && named ? " -- " : " ";
        }
        text += "quillo monitor --console-dir ";
        text += shell_word(folder.path);
        text += " --list\n";
    }
    return text;
}

}  // namespace monitor
