// The DOS file services: open and its error codes, handles, read, write,
// seek, the end of a full disk, finding an entry, and the byte-range lock
// between processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "support/test_host.h"

namespace {

using quillo_test::ScratchDirectory;
using quillo_test::TestMachine;

// Collects everything from where the handle stands to the end, 64 bytes at a time. A successful
// read with a count of zero marks the end. An error ends the loop too, and the caller gets what
// came before it. Appending by count keeps zero bytes in the text.
std::string read_all(int handle) {
    std::string text;
    char chunk[64];
    unsigned done = 0;
    while (dos_read(handle, chunk, sizeof chunk, &done) == 0 && done > 0) text.append(chunk, done);
    return text;
}

// Folds both results of dos_write into one number: the DOS error if there is one, 0 when every
// byte went out, and 0xFFFF when the call succeeded but wrote short. A full disk gives no error,
// so a test that looked at the error alone would miss lost text.
unsigned write_text(int handle, const std::string& text) {
    unsigned done = 0;
    unsigned error = dos_write(handle, text.data(), static_cast<unsigned>(text.size()), &done);
    return error != 0 ? error : (done == text.size() ? 0u : 0xFFFFu);
}

// One attempt to open and the code it must give; an error of 0 means the open succeeds and the
// handle has to close again.
struct OpenCase {
    const char* path;
    uint8_t access;
    unsigned error;
};

std::ostream& operator<<(std::ostream& out, const OpenCase& c) {
    // The access is a uint8_t, which a stream would print as a character, so it is widened to show
    // as a number.
    return out << '"' << c.path << "\" access " << int{c.access};
}

class DosOpenError : public ::testing::TestWithParam<OpenCase> {};

TEST_P(DosOpenError, TellsMissingFromRefused) {
    ScratchDirectory dir;
    dir.write_file("present.txt", "here");
    dir.write_file("sub/inner.txt", "deeper");
    // The machine starts in the host's working directory, so the scratch directory has to be set
    // up before it for the relative paths to resolve there.
    TestMachine pc;
    int handle = -1;
    EXPECT_EQ(dos_open(GetParam().path, GetParam().access, &handle), GetParam().error);
    if (GetParam().error == 0) {
        EXPECT_EQ(dos_close(handle), 0u);
    }
}

// The access byte holds the mode in its low three bits, the sharing in bits 4 to 6 and "not
// inherited" in bit 7. So 0x03 and 0x07 are bad modes, 0x08 sets a reserved bit, and 0x50 asks for
// sharing mode 5, one past the last. The last case names a missing file with a bad access and
// still gets the access error: the access is judged before the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosOpenError,
    ::testing::Values(
        OpenCase{"present.txt", kOpenRead, 0}, OpenCase{"PRESENT.TXT", kOpenReadWrite, 0},
        OpenCase{"sub\\inner.txt", kOpenWrite | kShareDenyNone, 0},
        OpenCase{"present.txt", kOpenRead | kShareDenyAll, 0},
        OpenCase{"present.txt", kOpenRead | 0x80, 0},  // not inherited
        OpenCase{"missing.txt", kOpenRead, kDosErrFileNotFound},
        OpenCase{"sub\\missing.txt", kOpenWrite, kDosErrFileNotFound},
        OpenCase{"nodir\\inner.txt", kOpenRead, kDosErrPathNotFound},
        OpenCase{"present.txt\\inner.txt", kOpenRead, kDosErrPathNotFound},
        OpenCase{"sub\\", kOpenRead, kDosErrPathNotFound}, OpenCase{"", kOpenRead, kDosErrPathNotFound},
        // A directory named as the file is there but refused, for root too.
        OpenCase{"sub", kOpenRead, kDosErrAccessDenied}, OpenCase{"SUB", kOpenReadWrite, kDosErrAccessDenied},
        OpenCase{"..", kOpenRead, kDosErrAccessDenied}, OpenCase{"present.txt", 0x03, kDosErrInvalidAccess},
        OpenCase{"present.txt", 0x08, kDosErrInvalidAccess},
        OpenCase{"present.txt", 0x50, kDosErrInvalidAccess},
        OpenCase{"missing.txt", 0x07, kDosErrInvalidAccess}));

// The host time of a local date and time, for a file's modification time.
time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    // The tm structure counts years from 1900 and months from 0, so December 2026 goes in as year
    // 126 and month 11.
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether summer time was in force. With 0, the June
    // date below would come out an hour off in a zone that keeps summer time.
    local.tm_isdst = -1;
    return mktime(&local);
}

TEST(DosFiles, FindFirstGivesTheEntryAsTheDiskHoldsIt) {
    ScratchDirectory dir;
    dir.write_file("door32.sys", "twelve bytes");
    dir.write_file("Sub/Inner.Txt", "");
    dir.write_file("averylongname.text", "");
    dir.write_file("old.txt", "");
    // The seconds are odd on purpose: DOS stores them halved, so 7 becomes 3 and reads back as 6.
    dir.set_modified("door32.sys", local_time(2026, 12, 22, 14, 30, 7));
    dir.set_modified("old.txt", local_time(1975, 6, 1, 12, 0, 0));
    TestMachine pc;
    // One block serves every lookup here, so a field that a later lookup failed to fill would
    // still hold the earlier entry's value and show up as a mismatch.
    FindBlock found{};
    ASSERT_EQ(dos_findfirst("DOOR32.SYS", 0, &found), 0u);
    EXPECT_STREQ(found.name, "door32.sys");
    EXPECT_EQ(found.size, 12);
    EXPECT_EQ(found.attributes, kAttributeArchive);
    // A DOS date has the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
    // bits 0 to 4: 2026 gives 46, and the whole is 23552 + 384 + 22 = 23958.
    EXPECT_EQ(found.date, (46 << 9) | (12 << 5) | 22);  // 2026-12-22
    // A DOS time has the hour from bit 11 up, the minute in bits 5 to 10 and half the seconds
    // below: 28672 + 960 + 3 = 29635.
    EXPECT_EQ(found.time, (14 << 11) | (30 << 5) | 3);  // 14:30:06, to 2 seconds
    ASSERT_EQ(dos_findfirst("old.txt", 0, &found), 0u);
    // The year field cannot go below 1980, so 1975 becomes year 0, month 1, day 1, which is 33.
    // The time of day is dropped with it: noon turns into midnight.
    EXPECT_EQ(found.date, (1 << 5) | 1);  // before 1980: DOS's first day
    EXPECT_EQ(found.time, 0);
    ASSERT_EQ(dos_findfirst("sub\\inner.txt", 0, &found), 0u);
    EXPECT_STREQ(found.name, "Inner.Txt");
    // The lookup matches the whole host name; only the copy placed in the block is cut.
    ASSERT_EQ(dos_findfirst("AVERYLONGNAME.TEXT", 0, &found), 0u);
    EXPECT_STREQ(found.name, "averylongnam");  // the twelve characters the block holds

    // A directory only when directories are asked for.
    EXPECT_EQ(dos_findfirst("SUB", 0, &found), kDosErrNoMoreFiles);
    ASSERT_EQ(dos_findfirst("SUB", kAttributeDirectory, &found), 0u);
    EXPECT_EQ(found.attributes, kAttributeDirectory);
    EXPECT_STREQ(found.name, "Sub");
    // Asking for directories adds them to the ordinary files and does not shut the files out.
    ASSERT_EQ(dos_findfirst("door32.sys", kAttributeDirectory, &found), 0u);
    EXPECT_EQ(found.attributes, kAttributeArchive);

    // A missing last part is "no more files", while a missing directory, a file standing where a
    // directory should be, or a path with no last part is "path not found".
    EXPECT_EQ(dos_findfirst("missing.txt", 0, &found), kDosErrNoMoreFiles);
    EXPECT_EQ(dos_findfirst("nodir\\x.txt", 0, &found), kDosErrPathNotFound);
    EXPECT_EQ(dos_findfirst("door32.sys\\x.txt", 0, &found), kDosErrPathNotFound);
    EXPECT_EQ(dos_findfirst("sub\\", 0, &found), kDosErrPathNotFound);
}

TEST(DosFiles, CreatMakesOrEmptiesAFileAndFailsLikeOpen) {
    ScratchDirectory dir;
    dir.write_file("old.txt", "previous contents");
    dir.write_file("sub/x", "");
    TestMachine pc;
    int handle = -1;
    // The name differs from the file on disk in case only, and must reach that file instead of
    // making a second one beside it. Reading old.txt back through the host below confirms it.
    ASSERT_EQ(dos_creat("OLD.TXT", &handle), 0u);
    EXPECT_EQ(read_all(handle), "");
    dos_close(handle);
    EXPECT_EQ(dir.read_file("old.txt"), "");

    ASSERT_EQ(dos_creat("New.Txt", &handle), 0u);
    EXPECT_EQ(write_text(handle, "fresh"), 0u);
    dos_close(handle);
    // Reading back under the exact name shows that a new file keeps the case it was created with.
    EXPECT_EQ(dir.read_file("New.Txt"), "fresh");

    EXPECT_EQ(dos_creat("nodir\\x", &handle), kDosErrPathNotFound);
    EXPECT_EQ(dos_creat("sub", &handle), kDosErrAccessDenied);
}

TEST(DosFiles, CreateNewMakesOnlyAFileThatIsNotThere) {
    ScratchDirectory dir;
    dir.write_file("old.txt", "previous contents");
    TestMachine pc;
    int handle = -1;
    // A name that differs only in case counts as already there, and the refusal must leave the
    // contents alone.
    EXPECT_EQ(dos_create_new("OLD.TXT", &handle), kDosErrFileExists);
    EXPECT_EQ(dir.read_file("old.txt"), "previous contents");
    ASSERT_EQ(dos_create_new("new.txt", &handle), 0u);
    EXPECT_EQ(write_text(handle, "fresh"), 0u);
    dos_close(handle);
    EXPECT_EQ(dir.read_file("new.txt"), "fresh");
    EXPECT_EQ(dos_create_new("nodir\\x", &handle), kDosErrPathNotFound);
}

TEST(DosFiles, FilesGetHandlesFiveToNineteen) {
    ScratchDirectory dir;
    dir.write_file("a.txt", "a");
    TestMachine pc;
    std::vector<int> handles;
    // A program has twenty handles and the first five belong to devices, which leaves fifteen for
    // files. They are given out from the lowest up, so the last turn, with i at 14, gets handle
    // 19.
    for (int i = 0; i < 15; ++i) {
        int handle = -1;
        ASSERT_EQ(dos_open("a.txt", kOpenRead, &handle), 0u) << i;
        handles.push_back(handle);
        EXPECT_EQ(handle, 5 + i);
    }
    int handle = -1;
    // With the table full, opening and creating fail alike, although the file and the directory
    // are fine.
    EXPECT_EQ(dos_open("a.txt", kOpenRead, &handle), kDosErrNoHandles);
    EXPECT_EQ(dos_creat("b.txt", &handle), kDosErrNoHandles);

    // A closed handle is the next one given out, and closing it twice fails.
    EXPECT_EQ(dos_close(9), 0u);
    EXPECT_EQ(dos_close(9), kDosErrInvalidHandle);
    ASSERT_EQ(dos_open("a.txt", kOpenRead, &handle), 0u);
    EXPECT_EQ(handle, 9);
}

TEST(DosFiles, UnknownHandlesAreInvalid) {
    TestMachine pc;
    // Starts at 7 so that the check for 0 below proves the failed read cleared the count.
    unsigned done = 7;
    char byte = 0;
    int32_t position = 0;
    // The values sit at the edges: below the table, the first and last file handles with nothing
    // open on them, the first number past the table, and one far beyond it.
    for (int handle : {-1, 5, 19, 20, 99}) {
        EXPECT_EQ(dos_read(handle, &byte, 1, &done), kDosErrInvalidHandle) << handle;
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(dos_write(handle, &byte, 1, &done), kDosErrInvalidHandle) << handle;
        EXPECT_EQ(dos_seek(handle, 0, 0, &position), kDosErrInvalidHandle) << handle;
        EXPECT_EQ(dos_lock(handle, 1, 0, 1), kDosErrInvalidHandle) << handle;
        EXPECT_EQ(dos_close(handle), kDosErrInvalidHandle) << handle;
    }
}

TEST(DosFiles, ReadWriteAndSeekOnOneHandle) {
    ScratchDirectory dir;
    TestMachine pc;
    int handle = -1;
    ASSERT_EQ(dos_creat("data.bin", &handle), 0u);
    // The length is given because a string built from the literal alone would stop at the zero
    // byte. All eleven bytes have to pass through unchanged.
    ASSERT_EQ(write_text(handle, std::string("hello\0world", 11)), 0u);

    int32_t position = -1;
    ASSERT_EQ(dos_seek(handle, 0, 0, &position), 0u);
    EXPECT_EQ(position, 0);
    char text[8] = {};
    unsigned done = 0;
    ASSERT_EQ(dos_read(handle, text, 5, &done), 0u);
    EXPECT_EQ(std::string(text, done), "hello");

    // Origin 2 counts from the end and origin 1 from the present position: 11 - 5 = 6, then 6 - 2
    // = 4. The seven bytes left from position 4 are the "o", the zero and "world".
    ASSERT_EQ(dos_seek(handle, -5, 2, &position), 0u);
    EXPECT_EQ(position, 6);
    ASSERT_EQ(dos_seek(handle, -2, 1, &position), 0u);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(read_all(handle), std::string("o\0world", 7));
    // Reading at the end is a success with a count of zero, which is what read_all relies on to
    // stop.
    EXPECT_EQ(dos_read(handle, text, sizeof text, &done), 0u);
    EXPECT_EQ(done, 0u);

    // There is no origin 3, and a position before the start of the file is refused with the same
    // code.
    EXPECT_EQ(dos_seek(handle, 0, 3, &position), kDosErrInvalidFunction);
    EXPECT_EQ(dos_seek(handle, -1, 0, &position), kDosErrInvalidFunction);

    // Writing nothing ends the file where the handle stands.
    ASSERT_EQ(dos_seek(handle, 5, 0, &position), 0u);
    ASSERT_EQ(dos_write(handle, text, 0, &done), 0u);
    dos_close(handle);
    // The file was cut at position 5, so six of its eleven bytes are gone.
    EXPECT_EQ(dir.read_file("data.bin"), "hello");
}

TEST(DosFiles, AHandleDoesOnlyWhatItWasOpenedFor) {
    ScratchDirectory dir;
    dir.write_file("a.txt", "abc");
    TestMachine pc;
    int reader = -1;
    int writer = -1;
    ASSERT_EQ(dos_open("a.txt", kOpenRead, &reader), 0u);
    ASSERT_EQ(dos_open("a.txt", kOpenWrite, &writer), 0u);
    // Both handles stand on the same file, yet each keeps the access it was opened with. The
    // refused write must not change the contents, which the last line checks.
    char byte = 'x';
    unsigned done = 0;
    EXPECT_EQ(dos_write(reader, &byte, 1, &done), kDosErrAccessDenied);
    EXPECT_EQ(dos_read(writer, &byte, 1, &done), kDosErrAccessDenied);
    EXPECT_EQ(dos_lock(reader, 1, 0, 1), 0u);  // a reader's lock, shared with other readers
    EXPECT_EQ(dir.read_file("a.txt"), "abc");
}

TEST(DosFiles, AFullDiskWritesShortWithoutAnError) {
    ScratchDirectory dir;
    TestMachine pc;
    int handle = -1;
    ASSERT_EQ(dos_creat("full.txt", &handle), 0u);
    // A limit of four bytes on file size plays the full disk. It is set after the file is created
    // and lasts until the end of the test.
    quillo_test::FileSizeLimit full_disk(4);
    const char text[] = "comment";
    unsigned done = 99;
    // Eight bytes are asked for, since sizeof counts the closing zero, and four fit. The call
    // still reports success, so a program learns of the loss only by comparing the count.
    EXPECT_EQ(dos_write(handle, text, sizeof text, &done), 0u);
    EXPECT_EQ(done, 4u);
}

TEST(DosFiles, DeviceHandlesTakeWritesAndGiveNoInput) {
    TestMachine pc;
    const char text[] = "abc";
    char byte = 0;
    unsigned done = 0;
    // The five device handles are open from the start without dos_open. A read from them succeeds
    // with no bytes, just like a read at the end of a file.
    for (int handle : {0, 1, 2, 3, 4}) {
        EXPECT_EQ(dos_write(handle, text, 3, &done), 0u) << handle;
        EXPECT_EQ(done, 3u) << handle;
        EXPECT_EQ(dos_read(handle, &byte, 1, &done), 0u) << handle;
        EXPECT_EQ(done, 0u) << handle;
    }
    // The handle is valid but is no file, so the answer is "invalid function" and not "invalid
    // handle".
    EXPECT_EQ(dos_lock(1, 1, 0, 1), kDosErrInvalidFunction);

    // A device handle the program closed is gone.
    EXPECT_EQ(dos_close(4), 0u);
    EXPECT_EQ(dos_write(4, text, 3, &done), kDosErrInvalidHandle);
    EXPECT_EQ(dos_close(4), kDosErrInvalidHandle);
}

TEST(DosFiles, CloseAllClosesEveryFile) {
    ScratchDirectory dir;
    dir.write_file("a.txt", "a");
    TestMachine pc;
    int first = -1;
    int second = -1;
    ASSERT_EQ(dos_open("a.txt", kOpenRead, &first), 0u);
    ASSERT_EQ(dos_creat("b.txt", &second), 0u);
    pc.machine.dos().close_all();
    EXPECT_EQ(dos_close(first), kDosErrInvalidHandle);
    EXPECT_EQ(dos_close(second), kDosErrInvalidHandle);
    ASSERT_EQ(dos_open("a.txt", kOpenRead, &first), 0u);
    // Getting 5 again shows that close_all gave the table entries back as well as closing the
    // files.
    EXPECT_EQ(first, 5);
    // The console is no file: it stays open.
    unsigned done = 0;
    EXPECT_EQ(dos_write(1, "x", 1, &done), 0u);
}

// Appends one line under the lock, as a door on each node does.
unsigned append_locked(const char* path, const std::string& line) {
    int handle = -1;
    // Sharing is open to everyone, because the other nodes have the same file open at the same
    // time. Order between them comes from the lock alone.
    if (unsigned error = dos_open(path, kOpenWrite | kShareDenyNone, &handle)) return error;
    int32_t end = 0;
    // The second argument is 1 to lock and 0 to unlock. The range starts at 0 and is as long as a
    // signed 32-bit number allows, so it also covers the bytes past the present end, where the new
    // line will go.
    unsigned error = dos_lock(handle, 1, 0, 0x7FFFFFFF);
    // The end must be looked up with the lock held. An end found earlier could be out of date once
    // another node has appended, and this line would then overwrite that node's line.
    if (error == 0) error = dos_seek(handle, 0, 2, &end);
    if (error == 0) error = write_text(handle, line);
    // The unlock is tried whatever happened before, but its result counts only if all went well
    // until then. A refused lock that gave 33 is still reported as 33.
    if (unsigned unlock = dos_lock(handle, 0, 0, 0x7FFFFFFF); error == 0) error = unlock;
    dos_close(handle);
    return error;
}

// Returns the child's exit code, or -1 if it was killed by a signal or could not be waited for, so
// a crash never passes for the 0 the tests expect.
int wait_for(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A child waiting for a lock says so from the DOS idle interrupt, which the
// kernel raises only after the lock was refused, and then holds still until
// the parent lets it go on: the parent knows the child is blocked, with no
// sleep and no guess.
struct LockHandshake {
    int waiting[2] = {-1, -1};  // child to parent: refused, waiting
    int go_on[2] = {-1, -1};    // parent to child: the lock is free now
    // Both pipes have to exist before the fork, so that parent and child share their ends.
    LockHandshake() {
        if (pipe(waiting) != 0 || pipe(go_on) != 0) std::abort();
    }
};
// An interrupt handler is given only registers, so it finds the handshake here. Each test sets
// this before it forks, and the child's copy then leads to the same pipes.
LockHandshake* g_handshake = nullptr;

void report_waiting_and_hold(REGS&) {
    // The idle interrupt comes at each refused try, but one report is enough. The flag is set only
    // in the child, since the handler is installed there after the fork; the parent's copy stays
    // false, and the child of the next test reports anew.
    static bool reported = false;
    if (reported) return;
    reported = true;
    char byte = 'w';
    // If a pipe fails the child ends with 90 or 91, which the parent sees as a mismatch with 0.
    if (write(g_handshake->waiting[1], &byte, 1) != 1) _exit(90);
    // Blocks until the parent's byte arrives. After that the kernel asks for the lock again.
    if (read(g_handshake->go_on[0], &byte, 1) != 1) _exit(91);
}

// In the child: the idle interrupt reports, and no wait runs out meanwhile.
void child_waits_through_handshake(TestMachine& pc) {
    // One hour on the simulated clock is about 65,520 ticks at 18.2 a second.
    pc.machine.dos().set_lock_wait(3600 * pc::kNanosPerSecond);
    setvect(0x28, report_waiting_and_hold);
}

// In the parent: true once the child says it is refused and waiting; false
// when the child ended without saying so.
bool child_is_waiting(LockHandshake& handshake) {
    // The parent gives up its own writing end first. While it held one, the read below would never
    // see the end of the pipe, and a child that died early would leave the test hanging.
    close(handshake.waiting[1]);
    handshake.waiting[1] = -1;
    char byte = 0;
    return read(handshake.waiting[0], &byte, 1) == 1 && byte == 'w';
}

// Call this only after the range is unlocked, since the child takes the byte to mean that. A
// failed ASSERT leaves this function but not the test that called it.
void let_child_go_on(const LockHandshake& handshake) {
    char byte = 'g';
    ASSERT_EQ(write(handshake.go_on[1], &byte, 1), 1);
}

TEST(DosFiles, TheLockMakesAnotherProcessWait) {
    ScratchDirectory dir;
    dir.write_file("log.txt", "");
    TestMachine pc;
    LockHandshake handshake;
    g_handshake = &handshake;
    int handle = -1;
    ASSERT_EQ(dos_open("log.txt", kOpenWrite, &handle), 0u);
    // The lock is taken before the fork, so the child is certain to find it held.
    ASSERT_EQ(dos_lock(handle, 1, 0, 0x7FFFFFFF), 0u);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        child_waits_through_handshake(pc);
        // An exit code keeps only the low eight bits: a DOS error such as 33 comes through as it
        // is, and the 0xFFFF of a short write arrives as 255. Leaving by _exit keeps the child out
        // of the rest of the parent's test and its destructors.
        _exit(static_cast<int>(append_locked("log.txt", "second\n")));
    }

    ASSERT_TRUE(child_is_waiting(handshake));
    EXPECT_EQ(dir.read_file("log.txt"), "") << "the waiting child wrote nothing";
    int32_t end = 0;
    ASSERT_EQ(dos_seek(handle, 0, 2, &end), 0u);
    ASSERT_EQ(write_text(handle, "first\n"), 0u);
    ASSERT_EQ(dos_lock(handle, 0, 0, 0x7FFFFFFF), 0u);
    let_child_go_on(handshake);
    EXPECT_EQ(wait_for(child), 0);
    dos_close(handle);
    // This order also proves that the child looked for the end after it got the lock. With an end
    // of 0 found earlier, its seven bytes would have covered the six of "first".
    EXPECT_EQ(dir.read_file("log.txt"), "first\nsecond\n");
}

TEST(DosFiles, AReadersLockWaitsForTheWriterToFinish) {
    ScratchDirectory dir;
    dir.write_file("log.txt", "");
    TestMachine pc;
    LockHandshake handshake;
    g_handshake = &handshake;
    int writer = -1;
    ASSERT_EQ(dos_open("log.txt", kOpenWrite, &writer), 0u);
    ASSERT_EQ(dos_lock(writer, 1, 0, 0x7FFFFFFF), 0u);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        child_waits_through_handshake(pc);
        int reader = -1;
        if (dos_open("log.txt", kOpenRead | kShareDenyNone, &reader) != 0) _exit(2);
        // A reader's lock is shared among readers but must still wait for a writer's. The exit
        // codes tell the failures apart: 2 for the open, 3 for the lock, 1 for the wrong text.
        if (dos_lock(reader, 1, 0, 0x7FFFFFFF) != 0) _exit(3);
        char text[64] = {};
        unsigned done = 0;
        // One byte is held back so that the zeroed buffer always ends in a zero and can be read as
        // a string.
        dos_read(reader, text, sizeof text - 1, &done);
        _exit(std::string(text) == "a whole block\n" ? 0 : 1);
    }
    // The writer writes its block in two pieces while the reader waits.
    ASSERT_TRUE(child_is_waiting(handshake));
    // A reader let in between the two writes would find only "a whole " and exit with 1.
    ASSERT_EQ(write_text(writer, "a whole "), 0u);
    ASSERT_EQ(write_text(writer, "block\n"), 0u);
    ASSERT_EQ(dos_lock(writer, 0, 0, 0x7FFFFFFF), 0u);
    let_child_go_on(handshake);
    EXPECT_EQ(wait_for(child), 0);
    dos_close(writer);
}

int g_idle_interrupts = 0;
void count_idle_interrupt(REGS&) {
    ++g_idle_interrupts;
}

// How long the machine waits for a lock, whether the other handle holds the range, and the code
// the second handle must get.
struct LockWaitCase {
    int wait_seconds;
    bool held_elsewhere;
    unsigned error;
};

std::ostream& operator<<(std::ostream& out, const LockWaitCase& c) {
    return out << "wait " << c.wait_seconds << " s, " << (c.held_elsewhere ? "held" : "free");
}

class DosLockWait : public ::testing::TestWithParam<LockWaitCase> {};

// Two handles on one file exclude each other as two processes do. A range
// held elsewhere is asked for at every tick, with the idle interrupt raised
// each time, and given up with 33 when the machine's wait has run out.
TEST_P(DosLockWait, GivesUpAfterTheMachinesWait) {
    const LockWaitCase& c = GetParam();
    ScratchDirectory dir;
    dir.write_file("log.txt", "kept\n");
    TestMachine pc;
    pc.machine.dos().set_lock_wait(c.wait_seconds * pc::kNanosPerSecond);
    setvect(0x28, count_idle_interrupt);
    // The counter is global and the cases can run one after another in one process, so each begins
    // from zero.
    g_idle_interrupts = 0;
    int holder = -1;
    int waiter = -1;
    ASSERT_EQ(dos_open("log.txt", kOpenWrite, &holder), 0u);
    ASSERT_EQ(dos_open("log.txt", kOpenWrite, &waiter), 0u);
    if (c.held_elsewhere) {
        ASSERT_EQ(dos_lock(holder, 1, 0, 0x7FFFFFFF), 0u);
    }
    // Time is taken from the machine's simulated clock, the same one the wait is counted on.
    int64_t before = pc.clock.now_ns();
    EXPECT_EQ(dos_lock(waiter, 1, 0, 0x7FFFFFFF), c.error);
    double waited = static_cast<double>(pc.clock.now_ns() - before) / 1e9;
    // The wait can overshoot by part of a tick, and 0.2 s leaves room for about three. Ten seconds
    // make 182 ticks, so 180 to 184 interrupts pass; two seconds make 36.4, so 35 to 38 pass.
    if (c.held_elsewhere) {
        EXPECT_GE(waited, c.wait_seconds);
        EXPECT_LT(waited, c.wait_seconds + 0.2);
        // One idle interrupt per BIOS tick, 18.2 a second.
        EXPECT_NEAR(g_idle_interrupts, c.wait_seconds * 18.2, 2);
    } else {
        // A free range is granted on the first try: no tick goes by, even though the machine would
        // have waited ten seconds.
        EXPECT_EQ(waited, 0);
        EXPECT_EQ(g_idle_interrupts, 0);
    }
    dos_close(waiter);
    dos_close(holder);
    EXPECT_EQ(dir.read_file("log.txt"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(HeldAndFree, DosLockWait,
                         ::testing::Values(LockWaitCase{10, true, kDosErrLockViolation},
                                           LockWaitCase{2, true, kDosErrLockViolation},
                                           LockWaitCase{0, true, kDosErrLockViolation},
                                           LockWaitCase{10, false, 0}));

TEST(DosFiles, LockedAppendsFromTwoProcessesAllArrive) {
    ScratchDirectory dir;
    dir.write_file("log.txt", "");
    TestMachine pc;
    constexpr int kLines = 500;
    // The simulated clock jumps a tick at each refusal: no wait runs out
    // while the other process holds the lock for one write.
    pc.machine.dos().set_lock_wait(3600 * pc::kNanosPerSecond);
    // Stops at the first append that fails and returns 1, which serves both as the child's exit
    // code and as the parent's result.
    auto append_lines = [](char node) {
        for (int i = 0; i < kLines; ++i)
            if (append_locked("log.txt", std::string(40, node) + "\n") != 0) return 1;
        return 0;
    };
    // After the fork each process has its own copy of the machine and its clock, and the two meet
    // only in the file on the host.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(append_lines('2'));
    EXPECT_EQ(append_lines('1'), 0);
    EXPECT_EQ(wait_for(child), 0);

    std::string log = dir.read_file("log.txt");
    // Each line is 40 characters and a newline, so the file must be 2 * 500 * 41 = 41000 bytes
    // long. A line written over another would leave it shorter.
    ASSERT_EQ(log.size(), 2u * kLines * 41);
    int ones = 0;
    for (size_t at = 0; at < log.size(); at += 41) {
        // Every piece of 41 bytes must be one node's whole line; a mixture would mean that two
        // writes ran into each other.
        std::string line = log.substr(at, 41);
        ASSERT_TRUE(line == std::string(40, '1') + "\n" || line == std::string(40, '2') + "\n") << at;
        ones += line[0] == '1';
    }
    EXPECT_EQ(ones, kLines);
}

// Nodes whose first append makes the file: whoever creates it, nobody empties
// it under another's line. The children start together, released by one pipe.
TEST(DosFiles, AppendStreamsThatMakeTheFileTogetherKeepEveryLine) {
    ScratchDirectory dir;
    TestMachine pc;
    // Which node makes the file is a matter of timing, so the race is run many times, each round
    // with a new name so that the file has to be created again.
    constexpr int kRounds = 20;
    constexpr int kNodes = 6;
    for (int round = 0; round < kRounds; ++round) {
        std::string name = "new" + std::to_string(round) + ".log";
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int node = 0; node < kNodes; ++node) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Each child must drop its copy of the writing end, because the read below ends
                // only when no process holds one. A child forked later still has a copy until it
                // gets here, so nobody starts before all six exist.
                close(start[1]);
                char go;
                if (read(start[0], &go, 1) != 0) _exit(2);  // the parent closing its end is the start
                crt::FILE* log = crt::fopen(name.c_str(), "ab");
                if (log == nullptr) _exit(1);
                crt::fprintf(log, "node %d\n", node);
                // _exit does not flush streams, so the line has to reach the file through fclose,
                // whose result decides the exit code.
                _exit(crt::fclose(log) == 0 ? 0 : 1);
            }
            children.push_back(child);
        }
        close(start[0]);
        close(start[1]);
        for (pid_t child : children) EXPECT_EQ(wait_for(child), 0);
        std::string log = dir.read_file(name);
        for (int node = 0; node < kNodes; ++node)
            EXPECT_NE(log.find("node " + std::to_string(node) + "\n"), std::string::npos) << name << ":\n"
                                                                                          << log;
        // "node 0" to "node 5" with a newline take 7 bytes each, 42 in all. Together with the
        // search above, this rules out lost, repeated and stray text. The 7 holds only while node
        // numbers have one digit.
        ASSERT_EQ(log.size(), static_cast<size_t>(kNodes) * 7) << name << ":\n" << log;
    }
}

}  // namespace
