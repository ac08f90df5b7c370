// The DOS kernel's file, drive and directory services on the host's file
// system.
//
// Drive letters map to host directories. A DOS path uses backslash or slash;
// a name that does not exist exactly is matched without regard to case against
// its directory (BBS software writes DOOR.SYS or door.sys). Handles 0 to 2 are
// the console; files get handles from 5 up to the DOS limit of 20.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

struct DriveMap {
    // Host directory of each drive letter A: to Z:, empty when there is none.
    std::array<std::string, 26> roots;
    // The default: drive C: is the host's root directory, so that "C:\BBS"
    // is /BBS (or /bbs) and the host's working directory is the current one.
    static DriveMap standard();
};

class DosKernel {
public:
    static constexpr int kMaxHandles = 20;

    // The current drive and directory start as the host's working directory,
    // seen through the drive map.
    explicit DosKernel(DriveMap drives);
    ~DosKernel();
    DosKernel(const DosKernel&) = delete;
    DosKernel& operator=(const DosKernel&) = delete;

    unsigned open(const char* path, uint8_t access, int* handle);
    unsigned creat(const char* path, int* handle);
    unsigned close(int handle);
    unsigned read(int handle, void* buffer, unsigned count, unsigned* done);
    unsigned write(int handle, const void* buffer, unsigned count, unsigned* done);
    unsigned seek(int handle, int32_t offset, int origin, int32_t* position);
    unsigned lock(int handle, bool lock, int32_t offset, int32_t length);
    void close_all();

    unsigned current_drive() const;  // 1 = A:
    void set_drive(unsigned drive);
    unsigned getcwd(unsigned drive, char* buffer, unsigned size) const;
    unsigned chdir(const char* path);

    // The host path a DOS path names (for the shell and for diagnostics);
    // empty when its drive is not mapped.
    std::string host_path(const char* dos_path) const;
    // The host directory that is the current DOS directory.
    std::string host_current_directory() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pc
