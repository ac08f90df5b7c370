#include "pc/dos/dos_kernel.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "pc/clock.h"
#include "pc/dos/open_checks.h"
#include "pc/program/dos.h"
#include "pc/unique_fd.h"

namespace pc {

namespace {

// Handles 0 to 2 are CON, 3 is AUX and 4 is PRN; files get the rest.
constexpr int kAuxHandle = 3;
// Also the size of devices_open and the start of the search for a free slot, so a new file does
// not take the number of a closed device.
constexpr int kFirstFileHandle = 5;

// The three masks split the access byte: 42h is access 2 (read and write) with sharing 40h (deny
// none).
constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kReservedAccessBit = 0x08;
constexpr uint8_t kSharingMask = 0x70;

// A file a program makes is readable by whoever the host's umask lets read
// it; a temporary file (5Ah) is its maker's alone until it takes another
// file's place (it may hold what that file held, a caller's password).
constexpr mode_t kFileMode = 0666;
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kPermissionBits = 0777;
// How often 5Ah draws a new name when the one drawn is taken.
constexpr int kTemporaryNameTries = 16;
constexpr size_t kTemporaryNameLength = 8;

// A failed stat gives false as well, so false covers a missing path. stat follows symbolic links,
// so a link to a directory counts as one.
bool is_directory(const std::string& host_path) {
    struct stat info {};
    return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path that ends without a file name: empty, a bare drive, or a trailing
// separator.
bool names_no_file(const char* path) {
    // The empty case must return first, since the last character is read at length - 1.
    size_t length = std::strlen(path);
    if (length == 0) return true;
    char last = path[length - 1];
    return last == '\\' || last == '/' || (length == 2 && last == ':');
}

// The DOS error of a host error (a name not there is 2, whether or not its
// folder is).
unsigned dos_error(int error) {
    switch (error) {
        case ENOENT: return kDosErrFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG: return kDosErrPathNotFound;
        case EEXIST: return kDosErrFileExists;
        case EMFILE:
        case ENFILE: return kDosErrNoHandles;
        default: return kDosErrAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY...
    }
}

// The host's disk-full answers: DOS reports those as a short count, not an error.
bool disk_full(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// A host time as DOS keeps a file's: local date and time, to 2 seconds,
// within the years 1980 to 2107 its date word holds.
void dos_stamp(time_t host_time, uint16_t* date, uint16_t* time) {
    tm local{};
    localtime_r(&host_time, &local);
    int year = local.tm_year + 1900;
    // The date word has 7 bits for the year, counted from 1980, so 127 (2107) is the last that
    // fits. Years outside are pinned to the nearest end, not wrapped.
    if (year < 1980) {
        *date = (1 << 5) | 1;  // 1 January 1980, midnight
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Second 60 would be stored as 30, beyond the 29 that stands for 58 seconds. For example
    // 14:35:51 becomes 14, 35 and 25, the word 7479h, and reads back as 14:35:50.
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
}

}  // namespace

struct DosKernel::Impl {
    explicit Impl(const DriveMap& map) : drives(map) {}

    // The range tests come before the table is indexed, so a negative or too large handle from the
    // program is simply false.
    bool is_file_handle(int handle) const {
        return handle >= kFirstFileHandle && handle < kMaxHandles &&
               static_cast<bool>(files[static_cast<size_t>(handle)]);
    }
    bool is_open_device(int handle) const {
        return handle >= 0 && handle < kFirstFileHandle && devices_open[static_cast<size_t>(handle)];
    }
    // Does no check of its own: is_file_handle must have accepted the handle first.
    int fd(int handle) const { return files[static_cast<size_t>(handle)].get(); }

    unsigned open_file(const char* path, int flags, mode_t mode, int* handle);
    unsigned open_host(const std::string& host, int flags, mode_t mode, int* handle);
    unsigned open_error(int error, const DosLocation& place) const;
    int free_slot() const;
    // Refuses with 5, and says why.
    unsigned refuse(std::string why) {
        refusal = std::move(why);
        return kDosErrAccessDenied;
    }

    DriveState drives;
    std::array<UniqueFd, kMaxHandles> files;  // entries below kFirstFileHandle stay unused
    std::array<bool, kFirstFileHandle> devices_open{true, true, true, true, true};
    int64_t lock_wait_ns = kDefaultLockWaitSeconds * 1'000'000'000;
    bool ending = false;
    bool brief_locks = false;
    int64_t retry_deadline_ns = 0;
    std::string refusal;
};

int DosKernel::Impl::free_slot() const {
    int slot = kFirstFileHandle;
    while (slot < kMaxHandles && static_cast<bool>(files[static_cast<size_t>(slot)])) ++slot;
    return slot;
}

unsigned DosKernel::Impl::open_file(const char* path, int flags, mode_t mode, int* handle) {
    refusal.clear();
    if (names_no_file(path)) return kDosErrPathNotFound;
    if (free_slot() == kMaxHandles) return kDosErrNoHandles;
    std::optional<DosLocation> place = drives.locate(path);
    if (!place) return kDosErrPathNotFound;
    std::string host = drives.host_path(*place);
    unsigned error = open_host(host, flags, mode, handle);
    if (error != kDosErrFileNotFound) return error;
    // A link whose file is not there is said, for a program that would make it.
    struct stat entry {};
    if (::lstat(host.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
        refusal = host + " is a link to a file that is not there";
    return open_error(ENOENT, *place);  // 2, or 3 when the folder is not there either
}

// DOS opens files, never pipes or devices: a FIFO, a socket or a device is
// refused before it is opened (an open of a FIFO would block until a writer
// comes, past every signal), and once more after, should one have been put
// there meanwhile, the open never waiting (O_NONBLOCK). Links are followed as
// open_checks.h says.
unsigned DosKernel::Impl::open_host(const std::string& host, int flags, mode_t mode, int* handle) {
    const bool exclusive = (flags & O_EXCL) != 0;
    PathCheck path = check_path(host, !exclusive);
    if (!path.refusal.empty()) return refuse(path.refusal);
    struct stat info {};
    if (!exclusive && ::stat(host.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return refuse(host + " is " + file_kind(info.st_mode) + ", not a regular file");
    int open_flags = flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (path.ends_in_link ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::open(host.c_str(), open_flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        struct stat entry {};
        if (errno == ELOOP && !path.ends_in_link && ::lstat(host.c_str(), &entry) == 0 &&
            S_ISLNK(entry.st_mode))
            return refuse(host + " became a link while it was opened: not followed");
        return dos_error(errno);  // open_file tells a missing folder from a missing file
    }
    UniqueFd file(fd);
    if (::fstat(fd, &info) != 0) return kDosErrAccessDenied;
    if (!S_ISREG(info.st_mode))
        return refuse(host + " is " + file_kind(info.st_mode) + ", not a regular file");
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    int slot = free_slot();
    files[static_cast<size_t>(slot)] = std::move(file);
    *handle = slot;
    return 0;
}

// Missing file, missing directory, no handle, or present but refused: the door
// tells "there but not to be had" (5) from "not there" (2, 3).
unsigned DosKernel::Impl::open_error(int error, const DosLocation& place) const {
    if (error != ENOENT) return dos_error(error);
    DosLocation directory = place;
    if (!directory.names.empty()) directory.names.pop_back();
    return is_directory(drives.host_path(directory)) ? kDosErrFileNotFound : kDosErrPathNotFound;
}

DosKernel::DosKernel(const DriveMap& drives, AnsiSys& ansi_sys)
    : m_impl(std::make_unique<Impl>(drives)), m_ansi_sys(ansi_sys) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
DosKernel::~DosKernel() = default;

unsigned DosKernel::open(const char* path, uint8_t access, int* handle) {
    int flags;
    switch (access & kAccessMask) {
        case kOpenRead: flags = O_RDONLY; break;
        case kOpenWrite: flags = O_WRONLY; break;
        case kOpenReadWrite: flags = O_RDWR; break;
        default: return kDosErrInvalidAccess;
    }
    if ((access & kReservedAccessBit) != 0 || (access & kSharingMask) > kShareDenyNone)
        return kDosErrInvalidAccess;
    // The sharing mode is accepted and not enforced; the inherit bit (7)
    // means nothing here, as no host process inherits a DOS handle.
    return m_impl->open_file(path, flags, kFileMode, handle);
}

unsigned DosKernel::creat(const char* path, int* handle) {
    return m_impl->open_file(path, O_RDWR | O_CREAT | O_TRUNC, kFileMode, handle);
}

unsigned DosKernel::create_new(const char* path, int* handle) {
    return m_impl->open_file(path, O_RDWR | O_CREAT | O_EXCL, kFileMode, handle);
}

// 5Ah: eight hexadecimal digits drawn at random (a name nobody can plant
// ahead), made new (a name that is there, a link too, is never opened) and
// private; a name already taken draws another, a few times.
unsigned DosKernel::create_temporary(char* path, unsigned size, int* handle) {
    size_t length = std::strlen(path);
    bool separated =
        length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/' || path[length - 1] == ':');
    if (length + (separated ? 0 : 1) + kTemporaryNameLength + 1 > size) return kDosErrBadLength;
    if (!separated && length > 0) path[length++] = '\\';
    unsigned error = kDosErrFileExists;
    for (int attempt = 0; attempt < kTemporaryNameTries && error == kDosErrFileExists; ++attempt) {
        uint32_t number = 0;
        if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number))
            number = static_cast<uint32_t>(monotonic_ns() ^ (static_cast<uint64_t>(attempt) << 40));
        std::snprintf(path + length, size - length, "%08X", static_cast<unsigned>(number));
        error = m_impl->open_file(path, O_RDWR | O_CREAT | O_EXCL, kPrivateMode, handle);
    }
    if (error != 0) path[length] = '\0';
    return error;
}

std::string DosKernel::refusal() const {
    return m_impl->refusal;
}

unsigned DosKernel::close(int handle) {
    if (m_impl->is_open_device(handle)) {
        m_impl->devices_open[static_cast<size_t>(handle)] = false;
        return 0;
    }
    if (!m_impl->is_file_handle(handle)) return kDosErrInvalidHandle;
    // A host may report a delayed write failure only at close, hence the write fault.
    return m_impl->files[static_cast<size_t>(handle)].close() ? 0 : kDosErrWriteFault;
}

unsigned DosKernel::read(int handle, void* buffer, unsigned count, unsigned* done) {
    *done = 0;
    if (m_impl->is_open_device(handle)) return 0;  // no input comes through the devices
    if (!m_impl->is_file_handle(handle)) return kDosErrInvalidHandle;
    auto* bytes = static_cast<uint8_t*>(buffer);
    unsigned total = 0;
    // A host read may return less than asked before the end of the file, so it is repeated until
    // the count is met or nothing comes. A request for 512 bytes may arrive as 300 and then 212.
    while (total < count) {
        ssize_t got = ::read(m_impl->fd(handle), bytes + total, count - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            *done = total;
            // The handle is known to be open here, so EBADF means it was opened without read
            // access.
            return errno == EBADF ? kDosErrAccessDenied : kDosErrReadFault;
        }
        if (got == 0) break;
        total += static_cast<unsigned>(got);
    }
    *done = total;
    return 0;
}

unsigned DosKernel::write(int handle, const void* buffer, unsigned count, unsigned* done) {
    *done = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (m_impl->is_open_device(handle)) {
        if (handle < kAuxHandle) {
            for (unsigned i = 0; i < count; ++i) m_ansi_sys.write(bytes[i]);
        }
        *done = count;
        return 0;
    }
    if (!m_impl->is_file_handle(handle)) return kDosErrInvalidHandle;
    int fd = m_impl->fd(handle);
    if (count == 0) {
        // A write of nothing sets the end of the file at the current position.
        off_t here = lseek(fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(fd, here) != 0)
            return errno == EBADF || errno == EINVAL ? kDosErrAccessDenied : kDosErrWriteFault;
        return 0;
    }
    unsigned total = 0;
    while (total < count) {
        ssize_t put = ::write(fd, bytes + total, count - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            *done = total;
            if (disk_full(errno)) return 0;
            return errno == EBADF ? kDosErrAccessDenied : kDosErrWriteFault;
        }
        if (put == 0) break;
        total += static_cast<unsigned>(put);
    }
    *done = total;
    return 0;
}

unsigned DosKernel::seek(int handle, int32_t offset, int origin, int32_t* position) {
    if (m_impl->is_open_device(handle)) {
        *position = 0;
        return 0;
    }
    if (!m_impl->is_file_handle(handle)) return kDosErrInvalidHandle;
    int whence;
    switch (origin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return kDosErrInvalidFunction;
    }
    off_t result = lseek(m_impl->fd(handle), offset, whence);
    // A target before the start of the file makes lseek fail, and one beyond 2147483647 does not
    // fit *position. From origin 2, offset -10 in a 100-byte file gives 90.
    if (result < 0 || result > std::numeric_limits<int32_t>::max()) return kDosErrInvalidFunction;
    *position = static_cast<int32_t>(result);
    return 0;
}

// Open-file-description locks belong to the handle, not to the process, so
// two door processes (one per node) exclude each other, and so do two
// handles on one file within a process. DOS offsets and lengths are unsigned.
// A handle open for writing takes the range exclusively; one open only for
// reading shares it with other readers, which is what a reader needs to never
// see another process's write half done. One attempt, as DOS makes it: a
// range held elsewhere is refused at once (the waiting is share_retry's).
unsigned DosKernel::lock(int handle, bool lock, int32_t offset, int32_t length) {
    if (m_impl->is_open_device(handle)) return kDosErrInvalidFunction;
    if (!m_impl->is_file_handle(handle)) return kDosErrInvalidHandle;
    // To the host a length of 0 means everything up to the end of the file and beyond, so an empty
    // range must not reach fcntl.
    if (length == 0) return 0;
    // The zeroed structure matters: open-file-description locks require l_pid to be 0.
    struct flock range {};
    int fd = m_impl->fd(handle);
    int mode = fcntl(fd, F_GETFL);
    // The host refuses a write lock on a descriptor opened only for reading, so the lock type has
    // to follow the open mode.
    bool read_only = mode >= 0 && (mode & O_ACCMODE) == O_RDONLY;
    range.l_type = !lock ? F_UNLCK : read_only ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    // Going through uint32_t first keeps the high bit from becoming a sign: an offset of -1 is
    // byte 4294967295, not a negative start.
    range.l_start = static_cast<off_t>(static_cast<uint32_t>(offset));
    range.l_len = static_cast<off_t>(static_cast<uint32_t>(length));
    while (fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EINTR) continue;
        return errno == EBADF ? kDosErrAccessDenied : kDosErrLockViolation;
    }
    return 0;
}

// The value is only kept here for whoever does the waiting; lock does not read it.
void DosKernel::set_lock_wait(int64_t ns) {
    m_impl->lock_wait_ns = ns;
}

int64_t DosKernel::lock_wait() const {
    return m_impl->lock_wait_ns;
}

void DosKernel::set_brief_locks(bool brief) {
    m_impl->brief_locks = brief;
}

bool DosKernel::brief_locks() const {
    return m_impl->brief_locks;
}

// One way: nothing here clears the flag again.
void DosKernel::process_ending() {
    m_impl->ending = true;
}

bool DosKernel::ending() const {
    return m_impl->ending;
}

int64_t DosKernel::retry_deadline_ns() const {
    return m_impl->retry_deadline_ns;
}

void DosKernel::set_retry_deadline_ns(int64_t deadline_ns) {
    m_impl->retry_deadline_ns = deadline_ns;
}

// Devices are left as they are, so console output through an open handle still works afterwards.
void DosKernel::close_all() {
    for (int handle = kFirstFileHandle; handle < kMaxHandles; ++handle)
        m_impl->files[static_cast<size_t>(handle)].close();
}

// DriveState counts drives from 0, DOS from 1.
unsigned DosKernel::current_drive() const {
    return static_cast<unsigned>(m_impl->drives.current_drive() + 1);
}

void DosKernel::set_drive(unsigned drive) {
    // A number out of range is ignored and the current drive stays.
    if (drive >= 1 && drive <= DriveState::kDriveCount)
        m_impl->drives.select_drive(static_cast<int>(drive) - 1);
}

unsigned DosKernel::getcwd(unsigned drive, char* buffer, unsigned size) const {
    const DriveState& drives = m_impl->drives;
    // Drive 0 means the current one, and 3 (C:) is index 2. A drive that is too large is refused
    // before its index is used.
    int index = drive == 0 ? drives.current_drive() : static_cast<int>(drive) - 1;
    if (drive > DriveState::kDriveCount || !drives.mapped(index)) return kDosErrInvalidDrive;
    std::string path = DriveState::dos_path(drives.current_directory(index));
    // The size must leave room for the NUL: "C:\DIR" has 6 characters and needs a buffer of 7.
    if (buffer == nullptr || path.size() >= size) return kDosErrBadLength;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

// A file that takes an existing file's place is checked first: a regular
// file of the program's own user with no other name, so that what a program
// wrote is what is renamed (no link, pipe or another user's file swapped in
// for it). It takes the replaced file's permissions (and its group, where
// the host lets the program give it that), so the same users read it.
unsigned DosKernel::rename(const char* old_path, const char* new_path) {
    m_impl->refusal.clear();
    std::optional<DosLocation> from = m_impl->drives.locate(old_path);
    std::optional<DosLocation> to = m_impl->drives.locate(new_path);
    if (!from || !to || names_no_file(old_path) || names_no_file(new_path)) return kDosErrPathNotFound;
    if (from->drive != to->drive) return 17;  // not the same device
    std::string from_host = m_impl->drives.host_path(*from);
    std::string to_host = m_impl->drives.host_path(*to);
    if (is_directory(from_host)) return kDosErrAccessDenied;
    for (const std::string* host : {&from_host, &to_host}) {
        PathCheck path = check_path(*host, false);
        if (!path.refusal.empty()) return m_impl->refuse(path.refusal);
    }
    struct stat replaced {};
    if (::lstat(to_host.c_str(), &replaced) == 0) {
        int fd;
        do fd = ::open(from_host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            struct stat entry {};
            if (::lstat(from_host.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
                return m_impl->refuse(from_host + " is " + file_kind(entry.st_mode) +
                                      ", not a file to put in the place of " + to_host);
            return m_impl->open_error(errno, *from);
        }
        UniqueFd file(fd);
        struct stat taking {};
        if (::fstat(fd, &taking) != 0) return kDosErrAccessDenied;
        if (!S_ISREG(taking.st_mode))
            return m_impl->refuse(from_host + " is " + file_kind(taking.st_mode) +
                                  ", not a file to put in the place of " + to_host);
        if (taking.st_uid != ::geteuid() || taking.st_nlink != 1) {
            std::string why = from_host;
            if (taking.st_uid != ::geteuid())
                why.append(" belongs to another user (uid ")
                    .append(std::to_string(taking.st_uid))
                    .append(")");
            else
                why.append(" has another name as well");
            return m_impl->refuse(why.append(": not put in the place of ").append(to_host));
        }
        if (S_ISREG(replaced.st_mode)) {
            if (replaced.st_gid != taking.st_gid) {
                // Refused for a group the program's user is not in: the file keeps its own.
                int given = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
                (void)given;
            }
            ::fchmod(fd, replaced.st_mode & kPermissionBits);
        }
    }
    if (::rename(from_host.c_str(), to_host.c_str()) == 0) return 0;
    return m_impl->open_error(errno, *from);
}

unsigned DosKernel::unlink(const char* path) {
    std::optional<DosLocation> place = m_impl->drives.locate(path);
    if (!place || names_no_file(path)) return kDosErrPathNotFound;
    std::string host = m_impl->drives.host_path(*place);
    if (is_directory(host)) return kDosErrAccessDenied;
    if (::unlink(host.c_str()) == 0) return 0;
    return m_impl->open_error(errno, *place);
}

unsigned DosKernel::find_first(const char* path, uint8_t attributes, FindBlock* found) {
    std::optional<DosLocation> place = m_impl->drives.locate(path);
    if (!place || names_no_file(path)) return kDosErrPathNotFound;
    struct stat info {};
    if (stat(m_impl->drives.host_path(*place).c_str(), &info) != 0) {
        unsigned error = m_impl->open_error(errno, *place);
        // A search reports a missing entry as 18, where an open reports 2. A missing directory
        // stays 3.
        return error == kDosErrFileNotFound ? kDosErrNoMoreFiles : error;
    }
    bool directory = S_ISDIR(info.st_mode);
    if (directory && (attributes & kAttributeDirectory) == 0) return kDosErrNoMoreFiles;
    *found = FindBlock{};
    found->attributes = directory ? kAttributeDirectory : kAttributeArchive;
    dos_stamp(info.st_mtime, &found->date, &found->time);
    // A file of 3 GB is reported as 2147483647 bytes, since a plain conversion would not keep its
    // size.
    found->size = info.st_size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                     : static_cast<int32_t>(info.st_size);
    std::string name = place->names.empty() ? std::string() : place->names.back();
    // At most 12 characters fit before the NUL, so LONGFILENAME.TXT comes back as LONGFILENAME.
    size_t length = name.size() < sizeof found->name - 1 ? name.size() : sizeof found->name - 1;
    std::memcpy(found->name, name.data(), length);
    found->name[length] = '\0';
    return 0;
}

unsigned DosKernel::chdir(const char* path) {
    if (*path == '\0') return kDosErrPathNotFound;
    std::optional<DosLocation> place = m_impl->drives.locate(path);
    if (!place || !is_directory(m_impl->drives.host_path(*place))) return kDosErrPathNotFound;
    m_impl->drives.set_current_directory(std::move(*place));
    return 0;
}

// An empty string tells the caller that the path could not be located. The file itself need not
// exist for a result, as no host call is made here.
std::string DosKernel::host_path(const char* dos_path) const {
    std::optional<DosLocation> place = m_impl->drives.locate(dos_path);
    return place ? m_impl->drives.host_path(*place) : std::string{};
}

std::string DosKernel::host_current_directory() const {
    const DriveState& drives = m_impl->drives;
    return drives.host_path(drives.current_directory(drives.current_drive()));
}

}  // namespace pc
