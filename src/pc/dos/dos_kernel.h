// The DOS kernel's file, drive and directory services on the host's file
// system.
//
// Paths go through the drive map (dos_paths.h): backslash or slash, drive
// letters, names matched without regard to case. Handles 0 to 2 are the
// console (CON): what is written goes to the machine's ANSI.SYS console driver byte by byte,
// and reading gives nothing. Handle 3 (AUX) and 4 (PRN) take writes and drop
// them. Files get handles from 5 up to the DOS limit of 20, each holding its
// own host descriptor.
//
// Every call returns 0 or a DOS error code (dos.h). open tells the causes
// apart the way a door relies on: 2 the file is missing, 3 a directory on the
// way is missing (or the drive is not mapped), 4 no handle is free, 5 the file
// is there but refused (a directory, no permission, a read-only file system),
// 12 an access byte DOS does not define.
//
// Only regular files are opened: a FIFO, a socket or a device is refused
// with 5 without being opened (it could block the program, or be another
// program's), and a symbolic link is followed only where open_checks.h
// allows it. Nothing here waits on the host: an open never blocks. When the
// kernel refuses a file for a reason of its own, refusal() says which.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/dos/ansi_sys.h"
#include "pc/dos/dos_paths.h"

struct FindBlock;

namespace pc {

class DosKernel {
public:
    static constexpr int kMaxHandles = 20;

    // The current drive and directory start as the host's working directory,
    // seen through the drive map. The console device (CON, handles 0 to 2)
    // writes to `ansi_sys`, the ANSI.SYS driver.
    DosKernel(const DriveMap& drives, AnsiSys& ansi_sys);
    ~DosKernel();
    DosKernel(const DosKernel&) = delete;
    DosKernel& operator=(const DosKernel&) = delete;

    // 3Dh: access bits 0-2 read (0), write (1) or both (2); sharing bits 4-6
    // are taken and not enforced. Never creates the file.
    unsigned open(const char* path, uint8_t access, int* handle);
    // 3Ch: creates the file or empties it, open for reading and writing.
    unsigned creat(const char* path, int* handle);
    // 5Bh: creates the file, or fails with 80 when it is already there (a
    // link of that name too, whether or not its file is there).
    unsigned create_new(const char* path, int* handle);
    // 5Ah: creates a file of a new name in the folder `path` names, for the
    // program alone (mode 0600), and appends the name to `path` (a buffer of
    // `size` bytes; 24 when it has no room for a separator, eight characters
    // and the NUL). 80 when a few names drawn were all taken.
    unsigned create_temporary(char* path, unsigned size, int* handle);
    // Why the last open, create or rename was refused, when the kernel
    // refused it for a reason of its own (a file that is no regular file, a
    // link it does not follow, a link to nothing): a sentence about the host
    // path, such as "/tmp/n1/comment.txt is a named pipe (FIFO), not a
    // regular file". Empty when the DOS error says all.
    std::string refusal() const;
    unsigned close(int handle);
    // 3Fh: *done is 0 at the end of the file.
    unsigned read(int handle, void* buffer, unsigned count, unsigned* done);
    // 40h: a full disk is no error: *done comes back short. A count of 0
    // sets the end of the file at the current position, as on DOS.
    unsigned write(int handle, const void* buffer, unsigned count, unsigned* done);
    unsigned seek(int handle, int32_t offset, int origin, int32_t* position);
    // 5Ch: a lock over the byte range, held by this handle against every
    // other one, in this process or another: exclusive for a handle open for
    // writing, shared among readers for one open only for reading. One
    // attempt: 33 at once when the range is held elsewhere.
    unsigned lock(int handle, bool lock, int32_t offset, int32_t length);
    // How long a program's lock call goes on asking (share_retry.h).
    static constexpr int64_t kDefaultLockWaitSeconds = 10;
    void set_lock_wait(int64_t ns);
    int64_t lock_wait() const;
    // The program writes its log: while set, a lock call waits a moment only
    // (share_retry.h, kBriefLockWaitNs), without the idle interrupt.
    void set_brief_locks(bool brief);
    bool brief_locks() const;
    // The process is ending (its streams are being flushed): a lock wait from
    // here on raises no idle interrupt, the program being past serving it.
    void process_ending();
    bool ending() const;
    // SHARE's retry of a lock in progress (share_retry.h): its idle interrupt
    // is running until this deadline, and a lock asked for from there shares
    // it. 0 when no retry is running.
    int64_t retry_deadline_ns() const;
    void set_retry_deadline_ns(int64_t deadline_ns);
    // 56h: gives a file another name, on the same drive. An existing file of
    // the new name is replaced in the same step (the host's rename), so a
    // file rewritten through a temporary one is never seen half written.
    // What takes an existing file's place must be a regular file of the
    // program's own user, with no other name (else 5): a link, a pipe or
    // another user's file swapped in for the one written is never renamed.
    // It takes the permissions of the file it replaces, and its group where
    // the host allows.
    unsigned rename(const char* old_path, const char* new_path);
    // 41h: deletes a file.
    unsigned unlink(const char* path);
    // 4Eh: the entry one path names (dos.h, dos_findfirst), its time the
    // host's modification time in local time, as DOS keeps it: to 2 seconds,
    // from 1980 to 2107.
    unsigned find_first(const char* path, uint8_t attributes, FindBlock* found);
    // Closes every file handle (the process is ending).
    void close_all();

    unsigned current_drive() const;  // 1 = A:
    void set_drive(unsigned drive);  // ignored for a drive that is not mapped
    // 47h: "C:\home\bbs" for drive 0 (the current one) or 1 = A:...; 15 for a
    // drive that is not mapped, 24 when the path and its NUL do not fit.
    unsigned getcwd(unsigned drive, char* buffer, unsigned size) const;
    // 3Bh: the current directory of the drive the path is on; 3 unless the
    // path names an existing directory.
    unsigned chdir(const char* path);

    // The host path a DOS path names (for the shell and for diagnostics);
    // empty when its drive is not mapped.
    std::string host_path(const char* dos_path) const;
    // The host directory that is the current DOS directory.
    std::string host_current_directory() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    AnsiSys& m_ansi_sys;
};

}  // namespace pc
