// DOS paths on the host: drives, separators, case, "." and "..", and the
// current drive and directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "pc/program/dos.h"
#include "support/test_host.h"

namespace {

using quillo_test::ScratchDirectory;
using quillo_test::TestMachine;

namespace fs = std::filesystem;

// The scratch directory as the host reports it (symbolic links resolved).
std::string host_scratch(const ScratchDirectory& dir) {
    // Links are resolved so that the result can be compared with the paths the kernel gives, even
    // where the temporary directory is reached through a link.
    return fs::canonical(dir.path()).string();
}

// The same directory as a DOS path on drive C: (C: is the host's root).
std::string dos_scratch(const ScratchDirectory& dir) {
    // A host path such as /tmp/x becomes C:\tmp\x.
    std::string path = "C:" + host_scratch(dir);
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Drive 0 is the current drive, and from 1 on they count from A:, so 3 is C:. A failure gives
// "(error)", which equals no DOS path, and the comparison in the test fails.
std::string current_directory(unsigned drive = 0) {
    char buffer[512];
    if (dos_getcwd(drive, buffer, sizeof buffer) != 0) return "(error)";
    return buffer;
}

// A machine with its own drive map.
struct MappedMachine {
    // Members are built in the order they are declared, not the order written here: the machine
    // uses the clock and the host, and the last member uses the machine. They are destroyed the
    // other way round, so moving a declaration would break this.
    explicit MappedMachine(const pc::DriveMap& map)
        : clock(quillo_test::kDefaultStartNs), host(clock), machine(clock, host, map), current(machine) {}
    pc::SimClock clock;
    quillo_test::QuietHost host;
    pc::Machine machine;
    pc::CurrentMachine current;
};

// One DOS path and the host file it must lead to. Besides "@", a "%" stands for the scratch
// directory as a host path with forward slashes.
struct Lookup {
    const char* dos_path;   // "@" stands for the scratch directory as a C: path
    const char* host_path;  // below the scratch directory
};

std::ostream& operator<<(std::ostream& out, const Lookup& c) {
    return out << '"' << c.dos_path << '"';
}

class DosPathLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(DosPathLookup, FindsTheHostName) {
    ScratchDirectory dir;
    dir.write_file("bbs/door.sys", "lower");
    dir.write_file("Node1/Comment.TXT", "mixed");
    // Two names that differ only in case. An exact match is taken first; "readme" matches neither
    // exactly and gets README, because a capital E (69) comes before a small e (101) in byte
    // order.
    dir.write_file("both/README", "upper");
    dir.write_file("both/Readme", "mixed");
    TestMachine pc;

    std::string dos_path = GetParam().dos_path;
    if (size_t at = dos_path.find('@'); at != std::string::npos) dos_path.replace(at, 1, dos_scratch(dir));
    // The result has no drive letter and begins with a slash, so it tests a host path handed over
    // as it is.
    if (size_t at = dos_path.find('%'); at != std::string::npos) dos_path.replace(at, 1, host_scratch(dir));
    EXPECT_EQ(pc.machine.dos().host_path(dos_path.c_str()), host_scratch(dir) + "/" + GetParam().host_path);
}

// Parts that exist take the disk's spelling even when what follows does not: BBS becomes bbs while
// New.Txt stays. A drive letter without a separator after it, as in "c:bbs", starts from that
// drive's current directory, and doubled separators count as one.
INSTANTIATE_TEST_SUITE_P(
    Paths, DosPathLookup,
    ::testing::Values(Lookup{"BBS\\DOOR.SYS", "bbs/door.sys"}, Lookup{"bbs/Door.Sys", "bbs/door.sys"},
                      Lookup{"node1\\comment.txt", "Node1/Comment.TXT"},
                      Lookup{"NODE1/COMMENT.TXT", "Node1/Comment.TXT"},
                      // A name that matches nothing keeps the case it was given.
                      Lookup{"BBS\\New.Txt", "bbs/New.Txt"}, Lookup{"NewDir\\File.Txt", "NewDir/File.Txt"},
                      // An exact name wins; among case variants the first in byte order.
                      Lookup{"both\\Readme", "both/Readme"}, Lookup{"both\\readme", "both/README"},
                      Lookup{".\\bbs\\.\\door.sys", "bbs/door.sys"},
                      Lookup{"node1\\..\\bbs\\door.sys", "bbs/door.sys"},
                      Lookup{"bbs\\\\door.sys", "bbs/door.sys"}, Lookup{"c:bbs\\door.sys", "bbs/door.sys"},
                      Lookup{"@\\BBS\\DOOR.SYS", "bbs/door.sys"}, Lookup{"@/Bbs\\door.SYS", "bbs/door.sys"},
                      // A Linux path is an absolute path on the current drive.
                      Lookup{"%/BBS/DOOR.SYS", "bbs/door.sys"}));

TEST(DosPaths, OpensAFileWhateverCaseItIsNamedIn) {
    ScratchDirectory dir;
    dir.write_file("pcb/door.sys", "COM1:\r\n");
    TestMachine pc;

    int handle = -1;
    ASSERT_EQ(dos_open("PCB\\DOOR.SYS", kOpenRead, &handle), 0u);
    char text[16] = {};
    unsigned done = 0;
    // The carriage return and newline both arrive, since reading by handle does no text
    // translation.
    EXPECT_EQ(dos_read(handle, text, sizeof text, &done), 0u);
    EXPECT_EQ(std::string(text, done), "COM1:\r\n");
    dos_close(handle);
}

TEST(DosPaths, DotDotStopsAtTheRootOfTheDrive) {
    ScratchDirectory dir;
    TestMachine pc;
    // A ".." at the root is dropped without an error, so any surplus of them still ends at the
    // root.
    EXPECT_EQ(pc.machine.dos().host_path("C:\\..\\..\\tmp"), "/tmp");
    EXPECT_EQ(pc.machine.dos().host_path("\\.."), "/");
    ASSERT_EQ(dos_chdir("C:\\..\\.."), 0u);
    EXPECT_EQ(current_directory(), "C:\\");
}

TEST(DosPaths, StartsInTheHostWorkingDirectoryKeepingItsCase) {
    ScratchDirectory dir;
    TestMachine pc;
    EXPECT_EQ(dos_getdrive(), 3u);
    EXPECT_EQ(current_directory(), dos_scratch(dir));
    // Drive 3 is C:, the current drive here, so naming it must give the same answer as 0.
    EXPECT_EQ(current_directory(3), dos_scratch(dir));
    EXPECT_EQ(pc.machine.dos().host_current_directory(), host_scratch(dir));
}

TEST(DosPaths, ChdirMovesTheCurrentDirectoryOfItsDrive) {
    ScratchDirectory dir;
    dir.write_file("Node1/door.sys", "");
    TestMachine pc;

    ASSERT_EQ(dos_chdir("NODE1"), 0u);
    // The directory is recorded as the disk spells it, Node1, and not as the caller typed it.
    EXPECT_EQ(current_directory(), dos_scratch(dir) + "\\Node1");
    EXPECT_EQ(pc.machine.dos().host_current_directory(), host_scratch(dir) + "/Node1");
    EXPECT_EQ(pc.machine.dos().host_path("DOOR.SYS"), host_scratch(dir) + "/Node1/door.sys");

    ASSERT_EQ(dos_chdir(".."), 0u);
    EXPECT_EQ(current_directory(), dos_scratch(dir));
    ASSERT_EQ(dos_chdir("\\"), 0u);
    EXPECT_EQ(current_directory(), "C:\\");
}

TEST(DosPaths, ChdirRefusesWhatIsNotADirectory) {
    ScratchDirectory dir;
    dir.write_file("bbs/door.sys", "");
    TestMachine pc;
    // In turn: a missing name, a file, a missing parent, an empty path and a drive that is not
    // mapped. All give the same code, and none may move the current directory.
    for (const char* path : {"nosuch", "bbs\\door.sys", "nosuch\\deeper", "", "E:\\"}) {
        EXPECT_EQ(dos_chdir(path), kDosErrPathNotFound) << path;
        EXPECT_EQ(current_directory(), dos_scratch(dir)) << path;
    }
}

TEST(DosPaths, GetcwdRefusesASmallBufferAndAnUnmappedDrive) {
    ScratchDirectory dir;
    TestMachine pc;
    std::string expected = dos_scratch(dir);
    // Exactly the path and its closing zero. One byte less must be refused.
    std::string buffer(expected.size() + 1, 'x');
    auto fits = static_cast<unsigned>(buffer.size());
    EXPECT_EQ(dos_getcwd(0, buffer.data(), fits - 1), kDosErrBadLength);
    ASSERT_EQ(dos_getcwd(0, buffer.data(), fits), 0u);
    // Compared as a C string because the buffer itself also contains the closing zero and would
    // never equal the path.
    EXPECT_EQ(buffer.c_str(), expected);
    // In the standard map D: has no root, and 27 lies past Z:, the 26th drive.
    EXPECT_EQ(dos_getcwd(4, buffer.data(), fits), kDosErrInvalidDrive);
    EXPECT_EQ(dos_getcwd(27, buffer.data(), fits), kDosErrInvalidDrive);
}

TEST(DosPaths, AnUnmappedDriveIsAPathNotFound) {
    ScratchDirectory dir;
    TestMachine pc;
    int handle = -1;
    EXPECT_EQ(dos_open("E:\\DOOR.SYS", kOpenRead, &handle), kDosErrPathNotFound);
    EXPECT_EQ(dos_creat("e:new.txt", &handle), kDosErrPathNotFound);
    EXPECT_EQ(pc.machine.dos().host_path("E:\\DOOR.SYS"), "");
    // Choosing an unmapped drive, here E:, changes nothing, and C: stays current.
    dos_setdrive(5);
    EXPECT_EQ(dos_getdrive(), 3u);
}

TEST(DosPaths, ASecondDriveHasItsOwnRootAndCurrentDirectory) {
    ScratchDirectory dir;
    dir.write_file("ddrive/sub/file.txt", "on d");
    pc::DriveMap map = pc::DriveMap::standard();
    // The map counts drives from 0, so D: is index 3 here but 4 in dos_getcwd and dos_setdrive.
    // The root is given with a slash at its end, which must not show up doubled in the host paths
    // below.
    map.roots[3] = dir.path() + "/ddrive/";
    MappedMachine pc(map);
    pc::DosKernel& dos = pc.machine.dos();
    std::string d_root = host_scratch(dir) + "/ddrive";

    EXPECT_EQ(dos.host_path("D:\\SUB\\FILE.TXT"), d_root + "/sub/file.txt");
    // The ".." stops at the root of D: and does not climb into the scratch directory above it.
    EXPECT_EQ(dos.host_path("d:/..\\sub"), d_root + "/sub");
    EXPECT_EQ(current_directory(4), "D:\\");

    // A chdir on D: leaves the current drive where it is.
    ASSERT_EQ(dos_chdir("D:SUB"), 0u);
    EXPECT_EQ(dos_getdrive(), 3u);
    EXPECT_EQ(current_directory(), dos_scratch(dir));
    EXPECT_EQ(current_directory(4), "D:\\sub");
    // With no separator after the colon the path starts from D:'s own current directory, although
    // C: is the current drive.
    EXPECT_EQ(dos.host_path("d:FILE.TXT"), d_root + "/sub/file.txt");

    dos_setdrive(4);
    EXPECT_EQ(dos_getdrive(), 4u);
    EXPECT_EQ(current_directory(), "D:\\sub");
    EXPECT_EQ(dos.host_path("file.txt"), d_root + "/sub/file.txt");
    // A leading backslash means the root of the current drive, which is now D:.
    EXPECT_EQ(dos.host_path("\\x"), d_root + "/x");
    EXPECT_EQ(dos.host_current_directory(), d_root + "/sub");
    // Drive C: kept its own current directory.
    EXPECT_EQ(dos.host_path("C:ddrive"), host_scratch(dir) + "/ddrive");
}

// A drive map, a host working directory and the DOS drive and directory the machine must start in.
// In the expected directory "@" stands for the scratch path without its drive letter.
struct StartCase {
    const char* name;
    std::vector<std::pair<int, const char*>> roots;  // drive (0 = A:), directory below scratch
    const char* working;                             // host working directory below scratch
    unsigned drive;                                  // 1 = A:
    const char* directory;                           // getcwd of the current drive
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) {
    return out << c.name;
}

class DosStartDirectory : public ::testing::TestWithParam<StartCase> {};

TEST_P(DosStartDirectory, IsTheHostWorkingDirectorySeenThroughTheMap) {
    const StartCase& start = GetParam();
    ScratchDirectory dir;
    for (const char* sub : {"d/sub/deeper", "f/sub", "elsewhere"})
        fs::create_directories(dir.path() + "/" + sub);
    pc::DriveMap map;
    // A root that begins with a slash is a host path of its own; any other lies below the scratch
    // directory.
    for (const auto& [drive, sub] : start.roots)
        map.roots[static_cast<size_t>(drive)] = *sub == '/' ? std::string(sub) : dir.path() + "/" + sub;
    // This must come before the machine is made, since the machine takes its starting place from
    // the working directory.
    fs::current_path(dir.path() + "/" + start.working);
    MappedMachine pc(map);
    EXPECT_EQ(dos_getdrive(), start.drive);
    // The expected text already has "C:", so the two characters of the drive are cut from the
    // scratch path before it goes in.
    std::string expected = start.directory;
    if (expected.find('@') != std::string::npos)
        expected.replace(expected.find('@'), 1, dos_scratch(dir).substr(2));
    EXPECT_EQ(current_directory(), expected);
}

// In LongestRootWins both C: and D: contain the directory, and D: is chosen because its root is
// the longer. In OutsideAnyDrive neither root contains it, so the machine starts at the root of
// D:, the lowest mapped drive, even though the case lists F: first.
INSTANTIATE_TEST_SUITE_P(
    Maps, DosStartDirectory,
    ::testing::Values(
        StartCase{"InsideOneDrive", {{3, "d"}, {5, "f"}}, "f/sub", 6, "F:\\sub"},
        StartCase{"LongestRootWins", {{2, "/"}, {3, "d"}}, "d/sub/deeper", 4, "D:\\sub\\deeper"},
        StartCase{"OutsideAnyDrive", {{5, "f"}, {3, "d"}}, "elsewhere", 4, "D:\\"},
        StartCase{"OnlyTheRootDriveHoldsIt", {{2, "/"}, {3, "d"}}, "elsewhere", 3, "C:@\\elsewhere"}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

}  // namespace
