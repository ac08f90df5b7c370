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
    EXPECT_EQ(default_console_dir(), "/run/user/1000/quillo");
    setenv("XDG_RUNTIME_DIR", "relative", 1);  // not an absolute path: not used
    EXPECT_EQ(default_console_dir(), "/tmp/quillo-" + std::to_string(geteuid()));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(default_console_dir(), "/tmp/quillo-" + std::to_string(geteuid()));
    if (saved) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
}

TEST(SocketFolder, FolderIsMadePrivateAndAnUnsafeOneIsRefused) {
    quillo_test::ScratchDirectory dir;
    std::string folder = dir.path() + "/quillo";
    std::string why;
    ASSERT_TRUE(prepare_console_dir(folder, &why)) << why;
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(prepare_console_dir(folder, &why)) << "an existing private folder is fine: " << why;

    struct Case {
        const char* what;
        bool (*make)(const std::string& path);  // false: cannot be made here
        const char* why;
    };
    for (const Case& c : {
             Case{"open to others", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
                  "is open to other users (it must be mode 0700)"},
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
                  "is not a folder"},
             Case{"someone else's",
                  [](const std::string& p) {
                      return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;  // root only
                  },
                  "belongs to another user (uid 65534)"},
         }) {
        std::string path = dir.path() + "/" + c.what;
        if (!c.make(path)) continue;
        EXPECT_FALSE(prepare_console_dir(path, &why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(why.rfind(path, 0), 0u) << "the message names the folder: " << why;
    }
    EXPECT_FALSE(prepare_console_dir(dir.path() + "/no/such/parent", &why));
    EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
}

TEST(SocketFolder, NodesAreTheNumberedSocketNamesInOrder) {
    quillo_test::ScratchDirectory dir;
    for (const char* name : {"node12.sock", "node2.sock", "node0.sock", "node.sock", "nodex.sock",
                             "node3.socket", "node4.sock.old", "other5.sock"})
        close(creat((dir.path() + "/" + name).c_str(), 0600));
    EXPECT_EQ(socket_nodes(dir.path()), (std::vector<int>{0, 2, 12}));
    EXPECT_TRUE(socket_nodes(dir.path() + "/missing").empty());
    EXPECT_EQ(socket_path("/run/quillo", 7), "/run/quillo/node7.sock");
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
