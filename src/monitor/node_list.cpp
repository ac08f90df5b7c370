/*
 * Asks each monitor socket in a folder for its node's status and turns the answers into a table
 * for the terminal. list_nodes drives the work: ask_node files every socket under one kind, then a
 * second pass names and removes the dead ones, which needs all the live answers first. The device
 * and inode that ask_node records are what remove_left_behind later compares, so an entry must
 * have been asked before it is removed. The two format functions read the finished list, and the
 * two name functions at the end match BBS folders by their last components.
 */
#include "monitor/node_list.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/node_socket/socket_folder.h"
#include "monitor/console_folders.h"
#include "pc/clock.h"

namespace monitor {

namespace {

// The size test keeps the root folder: "//" becomes "/", not an empty string.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder's last `count` components ("" when it has fewer).
std::string last_components(const std::string& folder, size_t count) {
    // Each turn moves start back to the slash before it. For "/opt/enigma-bbs/drop" (20
    // characters) one turn stops at 15 and gives "drop", two stop at 4 and give "enigma-bbs/drop",
    // three stop at 0, and a fourth finds no slash and gives "".
    size_t start = folder.size();
    for (size_t taken = 0; taken < count; ++taken) {
        size_t slash = start == 0 ? std::string::npos : folder.rfind('/', start - 1);
        if (slash == std::string::npos) return "";
        start = slash;
    }
    return start + 1 <= folder.size() ? folder.substr(start + 1) : "";
}

std::string file_kind(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a named pipe";
    return "a device";
}

}  // namespace

bool door_is_trusted(int fd, const std::string& path, std::string* why) {
    std::optional<uid_t> peer = host::node_socket::peer_user(fd);
    if (!peer) {
        *why = "cannot tell who serves " + path + ": " + std::strerror(errno);
        return false;
    }
    if (host::node_socket::peer_may_attach(*peer, geteuid())) return true;
    *why = path + " is served by uid " + std::to_string(*peer) + ", neither you (uid " +
           std::to_string(geteuid()) + ") nor root";
    return false;
}

NodeAnswer ask_node(const std::string& path, int timeout_ms) {
    NodeAnswer answer;
    struct stat info {};
    // lstat judges the name itself, so a symbolic link that leads to a socket still counts as no
    // socket.
    if (::lstat(path.c_str(), &info) != 0) {
        answer.kind = errno == ENOENT ? NodeAnswer::Kind::kGone : NodeAnswer::Kind::kUnreachable;
        answer.why = std::strerror(errno);
        return answer;
    }
    answer.owner = info.st_uid;
    answer.device = info.st_dev;
    answer.inode = info.st_ino;
    if (!S_ISSOCK(info.st_mode)) {
        answer.kind = NodeAnswer::Kind::kNotASocket;
        answer.why = file_kind(info.st_mode) + " of " + describe_user(info.st_uid);
        return answer;
    }
    int fd = host::node_socket::connect_socket(path);
    if (fd < 0) {
        // Kept at once, since the calls below that build the text may change errno.
        const int error = errno;
        // The socket file is there but nobody listens on it. This is the one kind that list_nodes
        // goes on to remove.
        if (error == ECONNREFUSED) {
            answer.kind = NodeAnswer::Kind::kNoDoor;
        } else if (error == EACCES || error == EPERM) {
            // Connecting to a socket takes leave to write to its file.
            char mode[8];
            // Four octal digits and the NUL fit the buffer, as the mask leaves at most 7777.
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            answer.kind = NodeAnswer::Kind::kNoAccess;
            answer.why = std::string("mode ") + mode + ", of " + describe_user(info.st_uid);
        } else if (error == ENOENT) {
            answer.kind = NodeAnswer::Kind::kGone;
        } else {
            answer.kind = NodeAnswer::Kind::kUnreachable;
            answer.why = std::strerror(error);
        }
        return answer;
    }
    // Checked before a byte is read, so nothing another user's process sends reaches the status.
    if (!door_is_trusted(fd, path, &answer.why)) {
        ::close(fd);
        answer.kind = NodeAnswer::Kind::kUntrusted;
        return answer;
    }
    // The answer unless a status arrives: a timeout, a closed connection, a refusal and a broken
    // stream all leave it so.
    answer.kind = NodeAnswer::Kind::kSilent;
    host::node_socket::MessageReader reader;
    // A fixed moment rather than a wait per poll, so a door that keeps sending other messages
    // cannot stretch the time. The connection made above is not counted in it.
    int64_t give_up = pc::monotonic_ns() + static_cast<int64_t>(timeout_ms) * 1'000'000;
    bool done = false;
    while (!done) {
        int64_t left_ms = (give_up - pc::monotonic_ns()) / 1'000'000;
        // Less than a whole millisecond rounds down to 0 and ends the wait. It also keeps a
        // negative timeout from poll, which would wait without limit.
        if (left_ms <= 0) break;
        pollfd wanted{fd, POLLIN, 0};
        // A timeout or an interrupting signal goes back to the deadline check, which decides
        // whether to wait again.
        if (::poll(&wanted, 1, static_cast<int>(left_ms)) <= 0) continue;
        char bytes[8192];
        ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) break;
        reader.feed(bytes, static_cast<size_t>(n));
        // One read may hold several messages or just a part of one, so the reader is emptied
        // before more is received.
        while (auto message = reader.next()) {
            if (message->type == host::node_socket::MessageType::kStatus) {
                // A status that does not decode is passed over and the wait goes on.
                if (auto status = host::node_socket::decode_status(message->body)) {
                    answer.status = *status;
                    answer.kind = NodeAnswer::Kind::kStatus;
                }
            }
            if (answer.kind == NodeAnswer::Kind::kStatus ||
                message->type == host::node_socket::MessageType::kRefused) {
                // The break leaves just the inner loop; done ends the outer one.
                done = true;
                break;
            }
        }
        if (reader.broken()) break;
    }
    ::close(fd);
    return answer;
}

// Checking the file under its own name and then unlinking it would leave a moment for a new door
// to bind there and lose its socket. Putting a file back is done with link, which fails where a
// name is taken, while rename would replace the new door's socket.
bool remove_left_behind(const NodeEntry& entry, std::string* why) {
    const std::string aside = entry.path + ".left-behind";
    if (::rename(entry.path.c_str(), aside.c_str()) != 0) {
        *why = std::strerror(errno);
        return errno == ENOENT;  // gone already
    }
    // A door that found the same socket dead removes it and binds its own
    // there; what was moved aside may be that one (a file number freed is
    // soon given again, so the kernel's list of bound sockets tells).
    struct stat info {};
    const bool same = ::lstat(aside.c_str(), &info) == 0 && info.st_dev == entry.answer.device &&
                      info.st_ino == entry.answer.inode;
    bool bound = false;
    // The kernel lists a socket under the path it was bound to, which a rename does not change, so
    // the search is for the old path and not the one aside.
    for (const std::string& path : unix_socket_paths(read_proc_net_unix(), false))
        if (path == entry.path) bound = true;
    if (same && !bound) {
        if (::unlink(aside.c_str()) == 0) return true;
        *why = std::strerror(errno);
        ::rename(aside.c_str(), entry.path.c_str());
        return false;
    }
    // Back in its place, unless the door has made another there meanwhile
    // (then what was moved is the dead one).
    if (::link(aside.c_str(), entry.path.c_str()) == 0 || (errno == EEXIST && same)) ::unlink(aside.c_str());
    *why = "a door has just taken its place";
    return false;
}

std::vector<NodeEntry> list_nodes(const std::string& directory) {
    std::vector<NodeEntry> nodes;
    for (const host::node_socket::SocketFile& file : host::node_socket::socket_files(directory)) {
        NodeEntry entry;
        entry.node = file.node;
        entry.path = file.path;
        // The sockets are asked one after another, so three silent doors hold up the listing for
        // about six seconds.
        entry.answer = ask_node(file.path, 2000);
        if (entry.answer.kind != NodeAnswer::Kind::kGone) nodes.push_back(entry);
    }
    // A socket left behind names its BBS only by a hash of the folder: a live
    // node of the same BBS tells which it is.
    for (NodeEntry& entry : nodes) {
        if (entry.answer.kind != NodeAnswer::Kind::kNoDoor) continue;
        // The hash cannot be turned back, so each live node's folder is tried with this entry's
        // node number. With node 1 alive in /sbbs, a dead node 3 belongs to /sbbs if the path
        // built from /sbbs and 3 is its own.
        for (const NodeEntry& other : nodes)
            if (other.live() &&
                host::node_socket::socket_path(directory, other.answer.status.bbs, entry.node) == entry.path)
                entry.answer.status.bbs = other.answer.status.bbs;
        // This holds for root too: a socket of another user's is reported and left in place.
        if (entry.answer.owner != geteuid()) {
            entry.answer.why = "of ";
            entry.answer.why += describe_user(entry.answer.owner);
            entry.answer.why += ", not yours to remove";
        } else if (std::string why; remove_left_behind(entry, &why)) {
            // The entry stays in the list, because format_removed reports it from there.
            entry.removed = true;
        } else {
            entry.answer.why = "which could not be removed: " + why;
        }
    }
    // By node, and a node number of several BBSes by their folders.
    std::stable_sort(nodes.begin(), nodes.end(), [](const NodeEntry& a, const NodeEntry& b) {
        // A socket whose BBS is still unknown has an empty folder and comes before the named ones
        // of its number.
        return a.node != b.node ? a.node < b.node : a.answer.status.bbs < b.answer.status.bbs;
    });
    return nodes;
}

std::string format_node_table(const std::vector<NodeEntry>& nodes) {
    std::string table = "NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n";
    // snprintf cuts a longer row to fit, so a very long folder or reason loses its end.
    char line[768];
    for (const NodeEntry& entry : nodes) {
        if (entry.removed) continue;
        const host::node_socket::NodeStatus& status = entry.answer.status;
        const char* why = entry.answer.why.c_str();
        switch (entry.answer.kind) {
            case NodeAnswer::Kind::kStatus:
                // The caller is padded and cut to 25 characters to keep the columns in line; the
                // activity is padded to 13 but not cut.
                std::snprintf(line, sizeof line, "%4d  %-25.25s %4d min %3d min  %-13s  %s", entry.node,
                              status.caller.c_str(), status.minutes_online, status.minutes_left,
                              status.activity.empty() ? "starting" : status.activity.c_str(),
                              status.bbs.c_str());
                break;
            case NodeAnswer::Kind::kNoDoor:
                // The folder and the reason each bring their own lead-in, or nothing when empty.
                // With /sbbs and no reason the row ends "left behind for the BBS in /sbbs)".
                std::snprintf(line, sizeof line, "%4d  (no door answers: a socket left behind%s%s%s%s)",
                              entry.node, status.bbs.empty() ? "" : " for the BBS in ", status.bbs.c_str(),
                              *why ? ", " : "", why);
                break;
            case NodeAnswer::Kind::kNoAccess:
                std::snprintf(line, sizeof line, "%4d  (a socket you may not write to: %s)", entry.node, why);
                break;
            case NodeAnswer::Kind::kNotASocket:
                std::snprintf(line, sizeof line, "%4d  (not a socket: %s)", entry.node, why);
                break;
            case NodeAnswer::Kind::kUntrusted:
                std::snprintf(line, sizeof line, "%4d  (not trusted: %s)", entry.node, why);
                break;
            case NodeAnswer::Kind::kSilent:
                std::snprintf(line, sizeof line, "%4d  (its door does not answer)", entry.node);
                break;
            case NodeAnswer::Kind::kUnreachable:
            case NodeAnswer::Kind::kGone:
                std::snprintf(line, sizeof line, "%4d  (cannot be reached: %s)", entry.node, why);
                break;
        }
        std::string row = line;
        while (!row.empty() && row.back() == ' ') row.pop_back();
        table += row + "\n";
    }
    return table;
}

std::string format_removed(const std::vector<NodeEntry>& nodes) {
    std::string text;
    for (const NodeEntry& entry : nodes)
        if (entry.removed)
            text += "Removed " + entry.path + ", left behind by node " + std::to_string(entry.node) +
                    "'s door, which ended without removing it (killed, or the machine went down).\n";
    return text;
}

bool names_bbs(const std::string& given, const std::string& bbs) {
    std::string name = without_trailing_slashes(given);
    // An empty name would otherwise match the end of any folder.
    if (name.empty()) return false;
    if (name[0] == '/') return name == bbs;
    // The slash before the match keeps it to whole components: "bbs" ends /sbbs, but the character
    // before it is an "s", so it does not name it. The folder must be the longer one, or that
    // index would fall before its start.
    return bbs.size() > name.size() && bbs.compare(bbs.size() - name.size(), name.size(), name) == 0 &&
           bbs[bbs.size() - name.size() - 1] == '/';
}

std::vector<std::string> short_bbs_names(const std::vector<std::string>& folders) {
    std::vector<std::string> names;
    for (size_t index = 0; index < folders.size(); ++index) {
        // Stands when no shorter name is unique: beside /opt/sbbs, the folder /sbbs has just
        // "sbbs" to offer, which names both, so it stays whole, while the other becomes
        // "opt/sbbs".
        std::string chosen = folders[index];
        // Ends at the latest when count passes the number of components and the candidate comes
        // back empty.
        for (size_t count = 1;; ++count) {
            std::string candidate = last_components(folders[index], count);
            if (candidate.empty()) break;
            bool unique = true;
            for (size_t other = 0; other < folders.size(); ++other)
                if (folders[other] != folders[index] && names_bbs(candidate, folders[other])) unique = false;
            if (unique) {
                chosen = candidate;
                break;
            }
        }
        // One name per folder in the order given; a folder listed twice gets the same name twice,
        // as equal folders are not held against each other.
        names.push_back(chosen);
    }
    return names;
}

}  // namespace monitor
