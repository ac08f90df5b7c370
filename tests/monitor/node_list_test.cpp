// The node list's BBS names: which folder a name given to --bbs names, the
// shortest name that tells each of several BBSes apart, and the table; the
// sockets left behind, and those one may not reach.
#include "monitor/node_list.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/node_socket/socket_folder.h"
#include "monitor/console_folders.h"
#include "support/test_host.h"

namespace {

using monitor::NodeAnswer;
using monitor::NodeEntry;

// A slash at the end of the given name does not matter, but one at the start asks for the whole
// path. Without it the name must match the folder's last components from one slash to the next:
// "enigma-bbs/drop" fits, "bbs/drop" does not. An empty name fits no folder.
TEST(NodeList, ANameIsTheFolderOrItsLastComponents) {
    struct Case {
        const char* given;
        const char* bbs;
        bool names;
    };
    for (const Case& c : {
             Case{"sbbs", "/sbbs", true},
             Case{"/sbbs", "/sbbs", true},
             Case{"/sbbs/", "/sbbs", true},
             Case{"drop", "/opt/enigma-bbs/drop", true},
             Case{"enigma-bbs/drop", "/opt/enigma-bbs/drop", true},
             Case{"opt/enigma-bbs/drop", "/opt/enigma-bbs/drop", true},
             Case{"bbs/drop", "/opt/enigma-bbs/drop", false},          // whole components only
             Case{"/enigma-bbs/drop", "/opt/enigma-bbs/drop", false},  // a full path is the folder itself
             Case{"sbbs", "/srv/sbbs2", false},
             Case{"", "/sbbs", false},
         }) {
        EXPECT_EQ(monitor::names_bbs(c.given, c.bbs), c.names) << c.given << " for " << c.bbs;
    }
}

// A name grows leftwards, one component at a time, until no other folder answers to it. For
// /srv/one/drop and /srv/two/drop, "drop" fits both, so they become "one/drop" and "two/drop".
// Names come back in the order of the folders, and the same folder given twice is no rival to
// itself.
TEST(NodeList, EachBbsGetsTheShortestNameNoOtherAnswersTo) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> names;
    };
    for (const Case& c : {
             Case{{"/sbbs", "/opt/enigma-bbs/drop"}, {"sbbs", "drop"}},
             Case{{"/srv/one/drop", "/srv/two/drop"}, {"one/drop", "two/drop"}},
             Case{{"/drop", "/srv/drop"}, {"/drop", "srv/drop"}},  // nothing shorter names /drop alone
             Case{{"/sbbs", "/sbbs"}, {"sbbs", "sbbs"}},           // one BBS's two nodes
         }) {
        EXPECT_EQ(monitor::short_bbs_names(c.folders), c.names) << c.folders.front();
    }
}

TEST(NodeList, TheTableShowsEachNodesBbsAndWhatEachOtherSocketIs) {
    std::vector<NodeEntry> nodes(8);
    nodes[0].node = 1;
    nodes[0].answer.kind = NodeAnswer::Kind::kStatus;
    nodes[0].answer.status = {1, 100, 3, 57, "JOHN Q PUBLIC", "comment entry", "/sbbs"};
    nodes[1].node = 1;
    nodes[1].answer.kind = NodeAnswer::Kind::kStatus;
    nodes[1].answer.status = {1, 101, 0, 60, "JANE DOE", "", "/opt/enigma-bbs/drop"};
    nodes[2].node = 2;
    nodes[2].answer.kind = NodeAnswer::Kind::kNoDoor;
    nodes[2].answer.status.bbs = "/sbbs";
    nodes[2].answer.why = "of uid 1001 (bbs), not yours to remove";
    nodes[3].node = 3;
    nodes[3].answer.kind = NodeAnswer::Kind::kUntrusted;
    nodes[3].answer.why = "/tmp/x/node3-00000000.sock is served by uid 1001, neither you (uid 1000) nor root";
    nodes[4].node = 4;
    nodes[4].answer.kind = NodeAnswer::Kind::kNoAccess;
    nodes[4].answer.why = "mode 0600, of uid 0 (root)";
    nodes[5].node = 5;
    nodes[5].answer.kind = NodeAnswer::Kind::kNotASocket;
    nodes[5].answer.why = "a file of uid 1000 (sysop)";
    nodes[6].node = 6;
    nodes[6].path = "/tmp/x/node6-00000000.sock";
    nodes[6].answer.kind = NodeAnswer::Kind::kNoDoor;
    nodes[6].removed = true;
    nodes[7].node = 7;
    nodes[7].answer.kind = NodeAnswer::Kind::kNoDoor;
    nodes[7].answer.why = "which could not be removed: Read-only file system";
    EXPECT_EQ(
        monitor::format_node_table(nodes),
        "NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n"
        "   1  JOHN Q PUBLIC                3 min  57 min  comment entry  /sbbs\n"
        "   1  JANE DOE                     0 min  60 min  starting       /opt/enigma-bbs/drop\n"
        "   2  (no door answers: a socket left behind for the BBS in /sbbs, of uid 1001 (bbs), not yours to "
        "remove)\n"
        "   3  (not trusted: /tmp/x/node3-00000000.sock is served by uid 1001, neither you (uid 1000) nor "
        "root)\n"
        "   4  (a socket you may not write to: mode 0600, of uid 0 (root))\n"
        "   5  (not a socket: a file of uid 1000 (sysop))\n"
        "   7  (no door answers: a socket left behind, which could not be removed: Read-only file system)\n");
    EXPECT_EQ(
        monitor::format_removed(nodes),
        "Removed /tmp/x/node6-00000000.sock, left behind by node 6's door, which ended without removing "
        "it (killed, or the machine went down).\n");
}

// A socket bound to the path; closed at once, as a door killed with SIGKILL
// leaves it.
int bind_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    return fd;
}
void leave_socket(const std::string& path) {
    close(bind_socket(path));
}

bool there(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Listing removes the sockets doors left behind that are this user's; one
// of another user's is told whose it is, with its BBS when a live node of
// that BBS names the socket; a file of a socket's name that is none is told
// so and left alone.
TEST(NodeList, SocketsLeftBehindAreRemovedWhenOnesOwnAndToldWhoseOtherwise) {
    quillo_test::ScratchDirectory dir;
    const std::string own = host::node_socket::socket_path(dir.path(), "/sbbs", 2);
    const std::string plain = host::node_socket::socket_path(dir.path(), "/sbbs", 3);
    leave_socket(own);
    dir.write_file(plain.substr(plain.rfind('/') + 1), "not a socket\n");
    const bool root = geteuid() == 0;
    const std::string others = host::node_socket::socket_path(dir.path(), "/sbbs", 4);
    if (root) {
        leave_socket(others);
        ASSERT_EQ(lchown(others.c_str(), 65534, 65534), 0);
    }
    std::vector<NodeEntry> nodes = monitor::list_nodes(dir.path());
    ASSERT_EQ(nodes.size(), root ? 3u : 2u);
    EXPECT_EQ(nodes[0].node, 2);
    EXPECT_TRUE(nodes[0].removed);
    EXPECT_FALSE(there(own)) << "one's own socket left behind is removed";
    EXPECT_EQ(nodes[1].answer.kind, NodeAnswer::Kind::kNotASocket);
    EXPECT_EQ(nodes[1].answer.why, "a file of " + monitor::describe_user(geteuid()));
    EXPECT_TRUE(there(plain));
    if (root) {
        EXPECT_FALSE(nodes[2].removed);
        EXPECT_EQ(nodes[2].answer.why, "of uid 65534 (nobody), not yours to remove");
        EXPECT_TRUE(there(others));
    }
}

// The removal takes only the socket that was asked: a door that has just
// taken the path over (bound, not yet listening, so refusing too) keeps its
// own, whether it came before the removal or while it ran.
TEST(NodeList, ASocketThatTookThePlaceOfTheOneLeftBehindStays) {
    quillo_test::ScratchDirectory dir;
    const std::string path = host::node_socket::socket_path(dir.path(), "/sbbs", 1);
    leave_socket(path);
    NodeEntry entry;
    entry.node = 1;
    entry.path = path;
    entry.answer = monitor::ask_node(path, 100);
    ASSERT_EQ(entry.answer.kind, NodeAnswer::Kind::kNoDoor);
    ASSERT_EQ(unlink(path.c_str()), 0);
    int door = bind_socket(path);  // the new door's, often under the file number just freed
    std::string why;
    EXPECT_FALSE(monitor::remove_left_behind(entry, &why));
    EXPECT_EQ(why, "a door has just taken its place");
    EXPECT_TRUE(there(path));
    EXPECT_FALSE(there(path + ".left-behind"));
    close(door);  // and it dies too
    entry.answer = monitor::ask_node(path, 100);
    EXPECT_TRUE(monitor::remove_left_behind(entry, &why)) << why;
    EXPECT_FALSE(there(path));
}

// A socket the user may not write to cannot be connected to: it is told as
// what it is, not as one left behind.
TEST(NodeList, ASocketOneMayNotWriteToIsToldSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
    quillo_test::ScratchDirectory dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = host::node_socket::socket_path(dir.path(), "/sbbs", 1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        NodeAnswer answer = monitor::ask_node(path, 100);
        std::string said = std::to_string(static_cast<int>(answer.kind)) + " " + answer.why;
        _exit(write(ends[1], said.data(), said.size()) < 0 ? 4 : 0);
    }
    close(ends[1]);
    std::string said;
    char bytes[256];
    for (ssize_t n; (n = read(ends[0], bytes, sizeof bytes)) > 0;) said.append(bytes, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    close(listener);
    EXPECT_EQ(said,
              std::to_string(static_cast<int>(NodeAnswer::Kind::kNoAccess)) + " mode 0600, of uid 0 (root)");
}

}  // namespace
