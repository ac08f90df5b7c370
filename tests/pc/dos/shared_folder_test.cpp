// The DOS file services in a folder other users write too (a node's folder
// under /tmp, sticky or shared): a named pipe, a socket or a device where a
// file should be is refused without a wait, a link is followed only where
// the kernel's rule for sticky folders would follow it, a link to nothing
// never spins an append, and what a rename puts in a file's place is a file
// the program wrote. Tests run as root: other users are uids given with
// chown, the test's own user is the program's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "support/test_host.h"
#include "support/text_files.h"

namespace {

using quillo_test::ScratchDirectory;
using quillo_test::TestMachine;

constexpr uid_t kFolderOwner = 4242;  // the shared folder's owner
constexpr uid_t kOtherUser = 4243;    // another user who writes there

// A folder every user may write, sticky, owned by kFolderOwner.
std::string shared_folder(const ScratchDirectory& dir, mode_t mode = 01777) {
    std::string folder = dir.path() + "/shared";
    std::filesystem::create_directory(folder);
    if (chown(folder.c_str(), kFolderOwner, kFolderOwner) != 0 || chmod(folder.c_str(), mode) != 0)
        ADD_FAILURE() << "cannot give the folder away: " << std::strerror(errno);
    return folder;
}

void make_link(const std::string& target, const std::string& link, uid_t owner) {
    if (symlink(target.c_str(), link.c_str()) != 0 || lchown(link.c_str(), owner, owner) != 0)
        ADD_FAILURE() << "cannot make the link " << link << ": " << std::strerror(errno);
}

void make_socket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot make the socket " << path;
    if (fd >= 0) close(fd);
}

std::string refusal() {
    char why[300];
    dos_refusal(why, sizeof why);
    return why;
}

struct PlantedCase {
    const char* name;
    // Plants what the case is about in the shared folder; "shared\\comment.txt"
    // (or the name the case gives) is what the program opens.
    std::function<void(const ScratchDirectory&, const std::string& folder)> plant;
    mode_t folder_mode;
    const char* opened;  // the DOS path, from the scratch directory
    unsigned open_error;
    unsigned creat_error;
    bool appends;           // an append stream opens it
    const char* told;       // in dos_refusal after the open ("": nothing)
    const char* untouched;  // a host file (from the scratch directory) that keeps "theirs"
};

std::ostream& operator<<(std::ostream& out, const PlantedCase& c) {
    return out << c.name;
}

class PlantedInASharedFolder : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedInASharedFolder, IsOpenedOnlyWhereItMayBe) {
    const PlantedCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "other users' files are made with chown, as root";
    ScratchDirectory dir;
    std::string folder = shared_folder(dir, c.folder_mode);
    dir.write_file("theirs.txt", "theirs");
    c.plant(dir, folder);
    TestMachine pc;
    alarm(20);  // an open that waits on a pipe would hang here: the alarm ends the test instead

    int handle = -1;
    EXPECT_EQ(dos_open(c.opened, kOpenRead | kShareDenyNone, &handle), c.open_error);
    if (c.open_error == 0) dos_close(handle);
    EXPECT_NE(refusal().find(c.told), std::string::npos) << refusal();
    EXPECT_EQ(dos_open(c.opened, kOpenWrite, &handle), c.open_error);
    if (c.open_error == 0) dos_close(handle);
    EXPECT_EQ(dos_creat(c.opened, &handle), c.creat_error);
    if (c.creat_error == 0) dos_close(handle);

    crt::FILE* log = crt::fopen(c.opened, "at");
    EXPECT_EQ(log != nullptr, c.appends);
    if (log) crt::fclose(log);
    alarm(0);
    if (*c.untouched) {
        EXPECT_EQ(dir.read_file(c.untouched), "theirs");
    }
}

const char* const kOpened = "shared\\comment.txt";

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedInASharedFolder,
    ::testing::Values(
        PlantedCase{"a named pipe",
                    [](const ScratchDirectory&, const std::string& folder) {
                        mkfifo((folder + "/comment.txt").c_str(), 0666);
                    },
                    01777, kOpened, kDosErrAccessDenied, kDosErrAccessDenied, false,
                    "comment.txt is a named pipe (FIFO), not a regular file", ""},
        PlantedCase{
            "a socket",
            [](const ScratchDirectory&, const std::string& folder) { make_socket(folder + "/comment.txt"); },
            01777, kOpened, kDosErrAccessDenied, kDosErrAccessDenied, false,
            "is a socket, not a regular file", ""},
        PlantedCase{"a device reached through the program's own link",
                    [](const ScratchDirectory&, const std::string& folder) {
                        make_link("/dev/null", folder + "/comment.txt", 0);
                    },
                    01777, kOpened, kDosErrAccessDenied, kDosErrAccessDenied, false,
                    "is a character device, not a regular file", ""},
        // open says it is not there, create-new that it is: a few rounds, then no.
        PlantedCase{"a link to nothing",
                    [](const ScratchDirectory&, const std::string& folder) {
                        make_link(folder + "/nowhere/file", folder + "/comment.txt", 0);
                    },
                    01777, kOpened, kDosErrFileNotFound, kDosErrFileNotFound, false,
                    "comment.txt is a link to a file that is not there", ""},
        PlantedCase{"another user's link to a file of the program's user",
                    [](const ScratchDirectory& dir, const std::string& folder) {
                        make_link(dir.path() + "/theirs.txt", folder + "/comment.txt", kOtherUser);
                    },
                    01777, kOpened, kDosErrAccessDenied, kDosErrAccessDenied, false,
                    "comment.txt is a link another user (uid 4243) made in ", "theirs.txt"},
        PlantedCase{"another user's link to a folder on the way",
                    [](const ScratchDirectory& dir, const std::string& folder) {
                        std::filesystem::create_directory(dir.path() + "/elsewhere");
                        dir.write_file("elsewhere/comment.txt", "theirs");
                        make_link(dir.path() + "/elsewhere", folder + "/node1", kOtherUser);
                    },
                    01777, "shared\\node1\\comment.txt", kDosErrAccessDenied, kDosErrAccessDenied, false,
                    "node1 is a link another user (uid 4243) made in ", "elsewhere/comment.txt"},
        // the program's own link, which leads through another user's
        PlantedCase{"the program's link through another user's",
                    [](const ScratchDirectory& dir, const std::string& folder) {
                        make_link(dir.path() + "/theirs.txt", folder + "/planted", kOtherUser);
                        make_link(folder + "/planted", folder + "/comment.txt", 0);
                    },
                    01777, kOpened, kDosErrAccessDenied, kDosErrAccessDenied, false,
                    "planted is a link another user (uid 4243) made in ", "theirs.txt"},
        PlantedCase{"the folder owner's link",
                    [](const ScratchDirectory& dir, const std::string& folder) {
                        dir.write_file("kept.txt", "");
                        make_link(dir.path() + "/kept.txt", folder + "/comment.txt", kFolderOwner);
                    },
                    01777, kOpened, 0, 0, true, "", ""},
        PlantedCase{"the program's own link",
                    [](const ScratchDirectory& dir, const std::string& folder) {
                        dir.write_file("kept.txt", "");
                        make_link(dir.path() + "/kept.txt", folder + "/comment.txt", 0);
                    },
                    01777, kOpened, 0, 0, true, "", ""},
        // in a folder only its owner may write, only the owner made the link
        PlantedCase{"a link in a folder only its owner writes",
                    [](const ScratchDirectory& dir, const std::string& folder) {
                        dir.write_file("kept.txt", "");
                        make_link(dir.path() + "/kept.txt", folder + "/comment.txt", kOtherUser);
                    },
                    0755, kOpened, 0, 0, true, "", ""}));

// A file that takes another's place by a rename is one the program wrote:
// a regular file of its own user with no other name; it takes the replaced
// file's permissions.
TEST(SharedFolder, ARenameOverAFileTakesOnlyTheProgramsOwnFile) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files are made with chown, as root";
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> plant;  // makes "new" in the folder
        unsigned error;
        const char* told;
    };
    const Case cases[] = {
        {"the program's own file",
         [](const std::string& folder) { quillo_test::write_text(folder + "/new", "new"); }, 0, ""},
        {"a named pipe", [](const std::string& folder) { mkfifo((folder + "/new").c_str(), 0600); },
         kDosErrAccessDenied, "new is a named pipe (FIFO), not a file to put in the place of "},
        {"a link",
         [](const std::string& folder) { make_link(folder + "/theirs", folder + "/new", kOtherUser); },
         kDosErrAccessDenied, "new is a symbolic link, not a file to put in the place of "},
        {"another user's file",
         [](const std::string& folder) {
             quillo_test::write_text(folder + "/new", "new");
             if (chown((folder + "/new").c_str(), kOtherUser, kOtherUser) != 0) ADD_FAILURE() << "chown";
         },
         kDosErrAccessDenied, "new belongs to another user (uid 4243)"},
        {"a file with another name as well",
         [](const std::string& folder) {
             quillo_test::write_text(folder + "/new", "new");
             if (link((folder + "/new").c_str(), (folder + "/second name").c_str()) != 0)
                 ADD_FAILURE() << "link";
         },
         kDosErrAccessDenied, "new has another name as well"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        std::string folder = shared_folder(dir);
        quillo_test::write_text(folder + "/DOOR.SYS", "old");
        quillo_test::write_text(folder + "/theirs", "theirs");
        chmod((folder + "/DOOR.SYS").c_str(), 0440);
        c.plant(folder);
        TestMachine pc;
        EXPECT_EQ(dos_rename("shared\\new", "shared\\DOOR.SYS"), c.error);
        EXPECT_NE(refusal().find(c.told), std::string::npos) << refusal();
        struct stat after {};
        ASSERT_EQ(lstat((folder + "/DOOR.SYS").c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 0777, 0440u) << "the replaced file's permissions";
        EXPECT_EQ(quillo_test::read_text(folder + "/DOOR.SYS"), c.error == 0 ? "new" : "old");
        EXPECT_EQ(quillo_test::read_text(folder + "/theirs"), "theirs");
    }
}

// 5Ah: a name nobody chose ahead, the program's alone.
TEST(SharedFolder, ATemporaryFileIsNewAndPrivate) {
    ScratchDirectory dir;
    TestMachine pc;
    char first[80] = "C:";
    std::strcat(first, dir.path().c_str());
    char second[80];
    std::strcpy(second, first);
    std::strcat(second, "\\");
    int handle = -1;
    ASSERT_EQ(dos_create_temp(first, sizeof first, &handle), 0u);
    dos_close(handle);
    ASSERT_EQ(dos_create_temp(second, sizeof second, &handle), 0u);
    dos_close(handle);
    std::string name = std::string(first).substr(std::strlen(first) - 8);
    EXPECT_EQ(std::string(first), "C:" + dir.path() + "\\" + name);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_NE(std::string(first), std::string(second));
    struct stat made {};
    ASSERT_EQ(stat((dir.path() + "/" + name).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    char small[11] = "C:\\";  // eight characters and the NUL do not fit
    EXPECT_EQ(dos_create_temp(small, sizeof small, &handle), kDosErrBadLength);
    EXPECT_STREQ(small, "C:\\");
}

}  // namespace
