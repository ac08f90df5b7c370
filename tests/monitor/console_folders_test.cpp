// The console folders besides the monitor's own: the sockets the kernel says
// are listening, which folders count (those a door of their owner would
// use), and what the monitor says of each and how to watch it.
#include "monitor/console_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using monitor::ConsoleFolder;

TEST(ConsoleFolders, ListeningSocketsAreReadFromTheKernelsList) {
    const std::string proc =
        "Num       RefCount Protocol Flags    Type St Inode Path\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 21003 "
        "/run/user/1001/quillo/node1-0a1b2c3d.sock\n"
        "0000000000000000: 00000003 00000000 00000000 0001 03 21004 "
        "/run/user/1001/quillo/node1-0a1b2c3d.sock\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 21005 @/tmp/.X11-unix/X0\n"
        "0000000000000000: 00000002 00000000 00000000 0002 01 21006\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 21007 /srv/my bbs/console/node2-00000000.sock\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 21008 relative/node3-00000000.sock\n"
        "not a line of the list\n";
    EXPECT_EQ(monitor::unix_socket_paths(proc, true),
              (std::vector<std::string>{"/run/user/1001/quillo/node1-0a1b2c3d.sock",
                                        "/srv/my bbs/console/node2-00000000.sock"}));
    EXPECT_EQ(monitor::unix_socket_paths(proc, false),
              (std::vector<std::string>{"/run/user/1001/quillo/node1-0a1b2c3d.sock",
                                        "/run/user/1001/quillo/node1-0a1b2c3d.sock",
                                        "/srv/my bbs/console/node2-00000000.sock"}));
}

// A folder counts when a door of its owner would use it; the monitor's own
// is not told again.
TEST(ConsoleFolders, OnlyFoldersADoorWouldUseAreTold) {
    quillo_test::ScratchDirectory dir;
    const uid_t me = geteuid();
    const std::string me_text = std::to_string(me);
    auto folder = [&](const std::string& path, mode_t mode) {
        fs::create_directories(path);
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        return path;
    };
    monitor::FolderPlaces places;
    places.tmp = folder(dir.path() + "/tmp", 01777);
    places.run_user = folder(dir.path() + "/run/user", 0755);
    const std::string own = folder(places.tmp + "/quillo-" + me_text, 0700);                // the monitor's
    const std::string runtime = folder(places.run_user + "/" + me_text + "/quillo", 0700);  // told
    folder(places.tmp + "/quillo-" + std::to_string(me + 1),
           0700);  // named for another user: no door of theirs uses it
    folder(places.tmp + "/quillo-" + me_text + "x", 0700);        // no console folder's name
    const std::string open = folder(dir.path() + "/open", 0755);  // others may enter: no door uses it
    const std::string elsewhere = folder(dir.path() + "/srv/console", 0700);
    fs::create_directory_symlink(elsewhere, dir.path() + "/linked");
    places.listening = {
        elsewhere + "/node1-0000abcd.sock",
        elsewhere + "/node2-0000abcd.sock",
        open + "/node1-0000abcd.sock",
        dir.path() + "/linked/node3-0000abcd.sock",  // through a link: told as the folder itself
        runtime + "/node1.sock",                     // an older name, not counted
        runtime + "/other.sock",
        own + "/node9-0000abcd.sock",
        dir.path() + "/srv/co\x1bnsole/node1-0000abcd.sock",  // would drive the terminal
    };

    std::vector<ConsoleFolder> found = monitor::other_console_folders(own + "/", places);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, runtime);
    EXPECT_EQ(found[0].owner, me);
    EXPECT_EQ(found[0].doors, 0);
    EXPECT_EQ(found[1].path, elsewhere);
    EXPECT_EQ(found[1].doors, 3) << "two listening there, one through a link to it";
}

TEST(ConsoleFolders, EachFolderIsToldWithHowToWatchIt) {
    const std::vector<ConsoleFolder> folders = {
        {"/tmp/quillo-0", 0, 0},
        {"/srv/quillo/console", 65534, 2},
        {"/srv/my bbs/console", 65534, 1},
    };
    EXPECT_EQ(
        monitor::format_other_folders("/run/user/0/quillo", folders, 0),
        "Console folders besides /run/user/0/quillo; a monitor watches the doors in one folder, and only "
        "as the folder's user:\n"
        "  /tmp/quillo-0, yours, no door listening; to watch: quillo monitor --console-dir /tmp/quillo-0 "
        "--list\n"
        "  /srv/quillo/console, of uid 65534 (nobody), 2 doors listening; to watch: runuser -u nobody -- "
        "quillo monitor --console-dir /srv/quillo/console --list\n"
        "  /srv/my bbs/console, of uid 65534 (nobody), 1 door listening; to watch: runuser -u nobody -- "
        "quillo monitor --console-dir '/srv/my bbs/console' --list\n");
    // A sysop who is not root becomes the BBS's user with sudo.
    EXPECT_EQ(
        monitor::format_other_folders("/tmp/quillo-1000", {folders[1]}, 1000),
        "Console folders besides /tmp/quillo-1000; a monitor watches the doors in one folder, and only as "
        "the folder's user:\n"
        "  /srv/quillo/console, of uid 65534 (nobody), 2 doors listening; to watch: sudo -u nobody quillo "
        "monitor --console-dir /srv/quillo/console --list\n");
    EXPECT_EQ(monitor::format_other_folders("/tmp/quillo-0", {}, 0), "");
}

}  // namespace
