// The console folder and socket paths: a folder only the door's user may
// enter, the node numbers found in it, stale and live sockets, and who may
// attach.
#include "host/node_socket/socket_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_host.h"

namespace {

using namespace host::node_socket;

// A socket bound at path; listening unless `listen` is false, closed (left
// behind, as by a door that was killed) when `close_after` is true.
int bind_socket(const std::string& path, bool close_after) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(listen(fd, 1), 0);
    if (close_after) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(SocketFolder, DefaultIsUnderTheRuntimeFolderElseInTmpByUid) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string kept = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(default_folder(), "/run/user/1000/quillo");
    setenv("XDG_RUNTIME_DIR", "relative", 1);  // not an absolute path: not used
    EXPECT_EQ(default_folder(), "/tmp/quillo-" + std::to_string(geteuid()));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(default_folder(), "/tmp/quillo-" + std::to_string(geteuid()));
    if (saved) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
}

TEST(SocketFolder, FolderIsMadePrivateAndAnUnsafeOneIsRefused) {
    quillo_test::ScratchDirectory dir;
    std::string folder = dir.path() + "/quillo";
    std::string why;
    ASSERT_TRUE(prepare_folder(folder, &why)) << why;
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(prepare_folder(folder, &why)) << "an existing private folder is fine: " << why;

    struct Case {
        const char* what;
        bool (*make)(const std::string& path);  // false: cannot be made here
        const char* why;
    };
    for (const Case& c : {
             Case{"open to others", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
                  "is open to other users (mode 0755; it must be mode 0700)"},
             Case{"writable by the group",
                  [](const std::string& p) {
                      return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0770) == 0;
                  },
                  "is open to other users"},
             Case{"a file", [](const std::string& p) { return close(creat(p.c_str(), 0600)) == 0; },
                  "is not a folder"},
             Case{"a link to a private folder",
                  [](const std::string& p) {
                      return mkdir((p + "-real").c_str(), 0700) == 0 &&
                             symlink((p + "-real").c_str(), p.c_str()) == 0;
                  },
                  "is not a folder but a symbolic link"},
             Case{"someone else's",
                  [](const std::string& p) {
                      return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;  // root only
                  },
                  "belongs to another user (uid 65534)"},
         }) {
        std::string path = dir.path() + "/" + c.what;
        if (!c.make(path)) continue;
        EXPECT_FALSE(prepare_folder(path, &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(why.rfind(path, 0), 0u) << "the message names the folder: " << why;
    }
    EXPECT_FALSE(prepare_folder(dir.path() + "/no/such/parent", &why));
    EXPECT_NE(why.find("cannot create"), std::string::npos) << why;

    // Looked at only (as a monitor does): what is missing is told apart from
    // what is not to be trusted, and nothing is made.
    EXPECT_EQ(check_folder(folder, &why), FolderState::kSafe) << why;
    EXPECT_EQ(check_folder(dir.path() + "/absent", &why), FolderState::kMissing);
    EXPECT_NE(access((dir.path() + "/absent").c_str(), F_OK), 0);
    EXPECT_EQ(check_folder(dir.path() + "/open to others", &why), FolderState::kUnsafe);
    EXPECT_EQ(check_folder(dir.path() + "/a link to a private folder", &why), FolderState::kUnsafe);
}

TEST(SocketFolder, NodesAreTheNumberedSocketNamesInOrder) {
    quillo_test::ScratchDirectory dir;
    for (const char* name :
         {"node12.sock", "node2-0a1b2c3d.sock", "node2-ffffffff.sock", "node0.sock", "node.sock",
          "nodex.sock", "node3.socket", "node4.sock.old", "other5.sock", "node6-0a1b2c3.sock",
          "node7-0a1b2c3dd.sock", "node8-0a1b2c3g.sock", "node+9.sock", "node-1.sock"})
        close(creat((dir.path() + "/" + name).c_str(), 0600));
    std::vector<std::string> found;
    for (const SocketFile& file : socket_files(dir.path())) {
        EXPECT_EQ(file.path.rfind(dir.path() + "/node" + std::to_string(file.node), 0), 0u) << file.path;
        found.push_back(file.path.substr(dir.path().size() + 1));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"node0.sock", "node2-0a1b2c3d.sock", "node2-ffffffff.sock",
                                               "node12.sock"}));
    EXPECT_TRUE(socket_files(dir.path() + "/missing").empty());

    // One name per BBS folder and node, the same every time.
    const std::string sbbs = socket_path("/run/quillo", "/sbbs", 7);
    EXPECT_EQ(sbbs.rfind("/run/quillo/node7-", 0), 0u) << sbbs;
    EXPECT_EQ(sbbs.size(), std::string("/run/quillo/node7-01234567.sock").size()) << sbbs;
    EXPECT_EQ(sbbs, socket_path("/run/quillo", "/sbbs", 7));
    EXPECT_NE(sbbs, socket_path("/run/quillo", "/opt/enigma-bbs/drop", 7));
    EXPECT_NE(sbbs, socket_path("/run/quillo", "/sbbs", 8));
}

// The BBS folder: the drop-file folder less the node's own part, which
// tells one BBS's node 1 from another's, and groups a BBS's nodes.
TEST(SocketFolder, TheBbsIsTheDropFolderLessTheNodesPart) {
    struct Case {
        const char* folder;
        int node;
        const char* bbs;
    };
    for (const Case& c : {
             Case{"/sbbs/node3", 3, "/sbbs"},                                  // Synchronet
             Case{"/sbbs/node3/", 3, "/sbbs"},                                 // %n has a slash at its end
             Case{"/opt/enigma-bbs/drop/node12", 12, "/opt/enigma-bbs/drop"},  // ENiGMA½
             Case{"/home/wwiv/e/2/temp", 2, "/home/wwiv/e"},  // WWIV's node folder in the middle
             Case{"/mystic/temp1", 1, "/mystic"},
             Case{"/srv/bbs1/node1", 1, "/srv/bbs1"},  // the last part that names the node
             Case{"/srv/bbs2/node1", 1, "/srv/bbs2"},
             Case{"/sbbs/node13", 3, "/sbbs/node13"},  // 13 is not 3
             Case{"/bbs/drop", 1, "/bbs/drop"},        // one folder for a one-node BBS
             Case{"/srv/./bbs//x/../node4", 4, "/srv/bbs"},
             Case{"node5", 5, "/srv/doors"},  // relative: from the current folder
             Case{"../other/node5", 5, "/srv/other"},
             Case{"/", 1, "/"},
         }) {
        EXPECT_EQ(bbs_folder(c.folder, c.node, "/srv/doors"), c.bbs) << c.folder;
    }
}

TEST(SocketFolder, ProbeTellsLiveStaleMissingAndForeignFiles) {
    quillo_test::ScratchDirectory dir;
    std::string live = dir.path() + "/node1.sock";
    std::string stale = dir.path() + "/node2.sock";
    std::string plain = dir.path() + "/node3.sock";
    int listener = bind_socket(live, false);
    bind_socket(stale, true);
    close(creat(plain.c_str(), 0600));
    EXPECT_EQ(probe_socket(live), SocketState::kLive);
    EXPECT_EQ(probe_socket(stale), SocketState::kStale);
    EXPECT_EQ(probe_socket(plain), SocketState::kNotASocket);
    EXPECT_EQ(probe_socket(dir.path() + "/node4.sock"), SocketState::kMissing);
    close(listener);
    EXPECT_EQ(probe_socket(live), SocketState::kStale) << "its door is gone";
}

TEST(SocketFolder, OnlyTheDoorsUserOrRootMayAttach) {
    struct Case {
        uid_t peer;
        uid_t door;
        bool allowed;
    };
    for (const Case& c : {Case{1000, 1000, true}, Case{0, 1000, true}, Case{1001, 1000, false},
                          Case{65534, 1000, false}, Case{0, 0, true}, Case{1000, 0, false}})
        EXPECT_EQ(peer_may_attach(c.peer, c.door), c.allowed) << c.peer << " on " << c.door;
}

}  // namespace
