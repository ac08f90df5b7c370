// Whole calls in a node folder another local user writes too (sticky and
// shared, as /tmp/vision3_nodeN is): a link, a named pipe or a folder
// planted where the door's files are never makes the door write to another
// user's file, hand one the caller's password, hang or spin; the call goes
// on or ends as for a file that cannot be had, the sysop is told why, and a
// comment is never lost without a word of where it is. Tests run as root:
// other users are uids given with chown, root is the door's own user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"
#include "support/text_files.h"

namespace quillo_test {
namespace {

// Runs the door from start to end in a scratch folder where one thing has been planted, then
// checks the exit code, the screen, the sysop's log and a bystander file. Each PlantedCase brings
// its own plant and check functions and the keys to type, and one test body takes them all through
// the same steps: write the usual files, share the folder, plant, run, compare. The order matters,
// since a plant may replace files written before it. The log and the bystander file are kept in a
// second folder beside the shared one. The uids are bare numbers and need no accounts.
constexpr uid_t kFolderOwner = 4242;
constexpr uid_t kOtherUser = 4243;
const std::string kTheirs = "a file of someone else's, as it was\n";

// lchown changes a link itself and not the file it leads to. chmod does follow links, so a mode of
// 0 means leave the mode alone, and links are given away with it. The owner's number serves as the
// group too. A failure is recorded without ending the test.
void give(const std::string& path, uid_t owner, mode_t mode) {
    if (lchown(path.c_str(), owner, owner) != 0 || (mode != 0 && chmod(path.c_str(), mode) != 0))
        ADD_FAILURE() << "cannot give " << path << " away: " << std::strerror(errno);
}

// symlink does not ask whether the target exists, so this can also make a link to nothing. The
// owner set here belongs to the link, and several cases differ in little else.
void make_link(const std::string& target, const std::string& link, uid_t owner) {
    if (symlink(target.c_str(), link.c_str()) != 0) ADD_FAILURE() << "cannot make " << link;
    give(link, owner, 0);
}

// The door's folder, the node's, becomes one every user writes (sticky),
// owned by kFolderOwner; "outside/theirs" is a file of the door's own user
// elsewhere, as a shell start-up file is.
std::string outside(const ScratchDirectory& dir) {
    // The suffix is added to the folder's own path, which makes a sibling and not a folder inside
    // it. The test body has to remove it itself.
    return dir.path() + ".outside";
}

// Mode 01777 lets every user create files, while the sticky bit lets only a file's owner, the
// folder's owner or root rename or remove them. The outside folder is made here, so this must run
// before anything is written there.
void share(const ScratchDirectory& dir) {
    give(dir.path(), kFolderOwner, 01777);
    std::filesystem::create_directories(outside(dir));
}

struct PlantedCase {
    const char* name;
    // Called when the usual files are in place and the folder is shared, just before the door
    // starts.
    std::function<void(const ScratchDirectory&)> plant;
    const char* credit;  // QUILLOCREDIT
    Script script;
    // 0 where the call goes on or ends before the comment, 1 where start-up fails because DOOR.SYS
    // or QUILLO.CNF cannot be read.
    int exit_code;
    std::vector<std::string> shown;   // ever on the local screen
    std::vector<std::string> logged;  // in the sysop's log
    // May be nullptr, which makes an empty std::function; the test asks before calling it.
    std::function<void(const ScratchDirectory&, const DoorResult&)> check;
};

// gtest prints the parameter of a failed case with this; without it the report would show the raw
// bytes of the struct. It has to stand in the namespace of PlantedCase to be found.
std::ostream& operator<<(std::ostream& out, const PlantedCase& c) {
    return out << c.name;
}

Script a_comment(const char* line) {
    return Script().wait_for(" 1:").type(line).type("\r\r");
}

// lstat looks at the name itself, so a link shows as "other" even when it leads to a plain file.
// The mask drops the bits for the kind of file: 0100640 becomes "file 640". The longest text,
// "other 7777", is 10 characters and fits the 16 with its end mark.
std::string mode_of(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return "(none)";
    char text[16];
    std::snprintf(text, sizeof text, "%s%o", S_ISREG(info.st_mode) ? "file " : "other ",
                  info.st_mode & 07777);
    return text;
}

class PlantedFiles : public ::testing::TestWithParam<PlantedCase> {};

// The same checks run for every case; what differs comes from the parameter. The expectations do
// not stop at the first failure, so the screen and the log are both reported for a call that went
// wrong.
TEST_P(PlantedFiles, NeverWriteThroughHangOrSpinAndTheSysopIsTold) {
    const PlantedCase& c = GetParam();
    // Giving files to other uids needs root, so for anyone else the test is skipped before a file
    // is made.
    if (geteuid() != 0) GTEST_SKIP() << "other users' files are made with chown, as root";
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys({{42, "5"}}));
    // The host-record credit needs this file: the case that puts a pipe in its place expects the
    // comment to be taken and the credit refused.
    dir.write_file("ZELDOS.DAT", std::string(141, 'z'));
    share(dir);
    // An ofstream makes a file but no folder, so share() has to come first. The unnamed stream
    // closes at the end of the statement, which puts the text on file before the door runs.
    std::ofstream(outside(dir) + "/theirs", std::ios::binary) << kTheirs;
    c.plant(dir);

    DoorRun run;
    run.honour_file_modes = true;
    run.script = c.script;
    // The log path comes from the environment and leads out of the shared folder, so the sysop can
    // be told even when DOOR.SYS or QUILLO.CNF is what cannot be read.
    run.environment = {{"QUILLOLOG", outside(dir) + "/sysop.log"}, {"QUILLOCREDIT", c.credit}};
    DoorResult result = run_door(run);

    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.exit_code, c.exit_code) << result.screens_seen;
    // Keys left over would mean that the door never reached a prompt the script waited for. Cases
    // with an empty Script() expect the call to end without asking for anything.
    EXPECT_EQ(result.steps_left, 0u) << result.screens_seen;
    for (const std::string& text : c.shown)
        EXPECT_TRUE(result.ever_showed(text)) << text << "\n" << result.screens_seen;
    const std::string log = read_text(outside(dir) + "/sysop.log");
    for (const std::string& text : c.logged)
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << "never the password";
    // Checked in every case, with a link or without. The whole text is compared, so a file emptied
    // or added to shows as well as one replaced.
    EXPECT_EQ(read_text(outside(dir) + "/theirs"), kTheirs) << "the file a link led to";
    // Has to run before the clean-up, because the case of the folder owner's link reads its
    // comments from the outside folder.
    if (c.check) c.check(dir, result);
    // With an error_code remove_all does not throw, so trouble in the clean-up does not fail the
    // case.
    std::error_code ignored;
    std::filesystem::remove_all(outside(dir), ignored);
}

// What every refusal of comment.txt keeps: the line typed, in the log.
const char* const kKeptLine = "comment line 1 of 1: held for the sysop";
// The caller's side of the same promise: this is looked for on the screen, kKeptLine in the log.
const char* const kKeptTold = "it is kept for the sysop";

// With no name generator given, gtest numbers the cases, so a new one put in the middle shifts the
// numbers after it. The descriptions hold blanks and signs that a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedFiles,
    ::testing::Values(
        // The credit's rewrite of DOOR.SYS once went through a DOORSYS.$$$
        // link into another user's file, then renamed her link over DOOR.SYS.
        PlantedCase{"a DOORSYS.$$$ link to another user's file",
                    [](const ScratchDirectory& dir) {
                        make_link(outside(dir) + "/theirs", dir.path() + "/DOORSYS.$$$", kOtherUser);
                        // 0640 differs from the 644 that the file has in the next case, so a
                        // rewrite that gave a fixed mode would fail one of the two.
                        give(dir.path() + "/DOOR.SYS", 0, 0640);
                    },
                    "door-sys",
                    a_comment("credit me"),
                    0,
                    {"You have just earned 10 minutes online credit!"},
                    {"credit: 10 minutes, written to DOOR.SYS"},
                    [](const ScratchDirectory& dir, const DoorResult&) {
                        // 5 minutes and 10 make 15, and the comparison covers the whole file, so
                        // every other line must come through the rewrite unchanged.
                        EXPECT_EQ(dir.read_file("DOOR.SYS"), door_sys({{42, "15"}}));
                        // Had the link been renamed over DOOR.SYS, the answer would begin with
                        // "other".
                        EXPECT_EQ(mode_of(dir.path() + "/DOOR.SYS"), "file 640") << "a file, its mode kept";
                    }},
        PlantedCase{"a DOORSYS.$$$ named pipe",
                    [](const ScratchDirectory& dir) { mkfifo((dir.path() + "/DOORSYS.$$$").c_str(), 0666); },
                    "door-sys",
                    a_comment("credit me"),
                    0,
                    {"You have just earned 10 minutes online credit!"},
                    {},
                    [](const ScratchDirectory& dir, const DoorResult&) {
                        // Opening a pipe to write waits until someone reads it, and nobody does
                        // here, so a credit that arrives shows that the door did not wait on the
                        // pipe.
                        EXPECT_EQ(dir.read_file("DOOR.SYS"), door_sys({{42, "15"}}));
                        EXPECT_EQ(mode_of(dir.path() + "/DOOR.SYS"), "file 644");
                    }},
        // a read-only DOOR.SYS stays read-only after the credit
        PlantedCase{"a read-only DOOR.SYS",
                    [](const ScratchDirectory& dir) { give(dir.path() + "/DOOR.SYS", 0, 0444); },
                    "door-sys",
                    a_comment("credit me"),
                    0,
                    {"You have just earned 10 minutes online credit!"},
                    {},
                    [](const ScratchDirectory& dir, const DoorResult&) {
                        EXPECT_EQ(dir.read_file("DOOR.SYS"), door_sys({{42, "15"}}));
                        // The credit goes in although the file has no write bit, and the mode
                        // afterwards is the one it was given.
                        EXPECT_EQ(mode_of(dir.path() + "/DOOR.SYS"), "file 444");
                    }},
        PlantedCase{"comment.txt a named pipe",
                    [](const ScratchDirectory& dir) { mkfifo((dir.path() + "/comment.txt").c_str(), 0666); },
                    "host-record",
                    Script(),
                    0,
                    {"Could Not Read comment.txt", "comment.txt is a named pipe (FIFO), not a regular file",
                     "Returning to Test BBS."},
                    {"comment.txt could not be read, so the call ends before the comment: "},
                    nullptr},
        PlantedCase{"comment.txt a folder",
                    [](const ScratchDirectory& dir) {
                        // Linux lets a folder be opened for reading and fails only at the read, so
                        // the expected words, "is a directory", must come from looking at what
                        // kind of file it is.
                        std::filesystem::create_directory(dir.path() + "/comment.txt");
                    },
                    "host-record",
                    Script(),
                    0,
                    {"Could Not Read comment.txt", "comment.txt is a directory, not a regular file"},
                    {"comment.txt could not be read, so the call ends before the comment: "},
                    nullptr},
        // create-exclusive says it is there, open says it is not: no spin
        PlantedCase{"comment.txt a link to nothing",
                    [](const ScratchDirectory& dir) {
                        // The link belongs to uid 0, the door's own user, so it is the missing
                        // target that is met here and not a stranger's link. The folder "gone" is
                        // never made, so the file could not be created through the link either.
                        make_link(dir.path() + "/gone/comment.txt", dir.path() + "/comment.txt", 0);
                    },
                    "host-record",
                    a_comment("held for the sysop"),
                    0,
                    {"Could Not Open comment.txt", "comment.txt is a link to a file that is not there",
                     "The comment is kept in the sysop's log", kKeptTold},
                    {"comment not logged: could not open comment.txt: ", kKeptLine},
                    nullptr},
        // the earlier-commenter check meets it first: the call ends before the comment
        PlantedCase{"comment.txt another user's link to the door's user's file",
                    [](const ScratchDirectory& dir) {
                        // The target exists and the door's user may read it, so only the link's
                        // owner can be the reason for the refusal. The script is empty because no
                        // comment prompt is reached.
                        make_link(outside(dir) + "/theirs", dir.path() + "/comment.txt", kOtherUser);
                    },
                    "host-record",
                    Script(),
                    0,
                    {"Could Not Read comment.txt", "Returning to Test BBS."},
                    {"comment.txt is a link another user (uid 4243) made in "},
                    nullptr},
        // the folder's owner may point comment.txt elsewhere
        PlantedCase{"comment.txt the folder owner's link",
                    [](const ScratchDirectory& dir) {
                        // Creates an empty file, since a link whose target is missing would be the
                        // case above. The comment must then land here.
                        std::ofstream(outside(dir) + "/comments", std::ios::binary);
                        give(outside(dir) + "/comments", 0, 0666);
                        // Linux's protected_symlinks rule draws the same line: in a sticky folder
                        // that all may write, a link is followed when its owner is the one
                        // following it or the folder's owner.
                        make_link(outside(dir) + "/comments", dir.path() + "/comment.txt", kFolderOwner);
                    },
                    "host-record",
                    a_comment("through the owner's link"),
                    0,
                    {"Thank you John!"},
                    {"1 line logged to comment.txt"},
                    [](const ScratchDirectory& dir, const DoorResult&) {
                        const std::string text = read_text(outside(dir) + "/comments");
                        EXPECT_NE(text.find("through the owner's link"), std::string::npos) << text;
                    }},
        PlantedCase{"MODUSER.DAT another user's link",
                    [](const ScratchDirectory& dir) {
                        // Only the credit depends on this file, so the comment is still taken and
                        // the caller thanked; the refusal is told on the screen and in the log.
                        make_link(outside(dir) + "/theirs", dir.path() + "/MODUSER.DAT", kOtherUser);
                    },
                    "moduser",
                    a_comment("credit me"),
                    0,
                    {"Thank you John!", "No credit given: MODUSER.DAT in . could not be written ("},
                    {"MODUSER.DAT is a link another user (uid 4243) made in "},
                    [](const ScratchDirectory&, const DoorResult& result) {
                        // The caller must not be told of a credit that was never written.
                        EXPECT_FALSE(result.ever_showed("earned"));
                    }},
        PlantedCase{
            "the greeting file a named pipe",
            [](const ScratchDirectory& dir) { mkfifo((dir.path() + "/comment").c_str(), 0666); },
            "host-record",
            a_comment("greeted all the same"),
            0,
            {"Greetings John,", "You have just earned 10 minutes online credit!"},
            {"greeting file comment not shown: ", "comment is a named pipe (FIFO), not a regular file"},
            nullptr},
        PlantedCase{
            "ZELDOS.DAT a named pipe",
            [](const ScratchDirectory& dir) {
                // mkfifo fails when the name is taken, so the usual file has to go first. The same
                // holds for DOOR.SYS and QUILLO.CNF below.
                std::filesystem::remove(dir.path() + "/ZELDOS.DAT");
                mkfifo((dir.path() + "/ZELDOS.DAT").c_str(), 0666);
            },
            "host-record",
            a_comment("no credit to be had"),
            0,
            {"Thank you John!", "No credit given: ZELDOS.DAT in . could not be read ("},
            {"1 line logged to comment.txt", "ZELDOS.DAT is a named pipe (FIFO), not a regular file)"},
            nullptr},
        PlantedCase{"DOOR.SYS a named pipe",
                    [](const ScratchDirectory& dir) {
                        // Without DOOR.SYS there is no caller to serve, so this ends start-up with
                        // exit code 1, where a bad comment.txt ends the call with 0.
                        std::filesystem::remove(dir.path() + "/DOOR.SYS");
                        mkfifo((dir.path() + "/DOOR.SYS").c_str(), 0666);
                    },
                    "host-record",
                    Script(),
                    1,
                    {"Could Not Read DOOR.SYS in .: "},
                    {"start-up failed: Could Not Read DOOR.SYS in .: ",
                     "DOOR.SYS is a named pipe (FIFO), not a regular file"},
                    nullptr},
        PlantedCase{"QUILLO.CNF a named pipe",
                    [](const ScratchDirectory& dir) {
                        // The reason is expected on the screen and the failed start-up in the log,
                        // so the log must work before the configuration has been read.
                        std::filesystem::remove(dir.path() + "/QUILLO.CNF");
                        mkfifo((dir.path() + "/QUILLO.CNF").c_str(), 0666);
                    },
                    "host-record",
                    Script(),
                    1,
                    {"Could Not Read QUILLO.CNF", "QUILLO.CNF is a named pipe (FIFO), not a regular file"},
                    {"start-up failed: Could Not Read QUILLO.CNF"},
                    nullptr}));

}  // namespace
}  // namespace quillo_test
