/*
 * Answers the DOS file, drive and directory calls with fixed results: a call that takes a handle,
 * a file name or a directory gets a DOS error code, and the host's file system is not touched.
 */
#include "pc/dos_kernel.h"

#include "pc/dos.h"

namespace pc {
struct DosKernel::Impl {
    DriveMap drives;
};
DriveMap DriveMap::standard() {
    DriveMap map;
    // Slot 0 is A:, so slot 2 is C:. The other slots stay empty, which means no such drive.
    map.roots[2] = "/";
    return map;
}
DosKernel::DosKernel(DriveMap drives) : m_impl(std::make_unique<Impl>(Impl{std::move(drives)})) {}
// Defined here because the unique_ptr can only delete Impl where its full type is known.
DosKernel::~DosKernel() = default;
unsigned DosKernel::open(const char*, uint8_t, int*) { return kDosErrFileNotFound; }
unsigned DosKernel::creat(const char*, int*) { return kDosErrAccessDenied; }
unsigned DosKernel::close(int) { return kDosErrInvalidHandle; }
unsigned DosKernel::read(int, void*, unsigned, unsigned* done) { *done = 0; return kDosErrInvalidHandle; }
unsigned DosKernel::write(int, const void*, unsigned, unsigned* done) { *done = 0; return kDosErrInvalidHandle; }
unsigned DosKernel::seek(int, int32_t, int, int32_t*) { return kDosErrInvalidHandle; }
unsigned DosKernel::lock(int, bool, int32_t, int32_t) { return kDosErrInvalidHandle; }
void DosKernel::close_all() {}
// Counted from 1, so 3 is C:, the drive in slot 2 of the map.
unsigned DosKernel::current_drive() const { return 3; }
void DosKernel::set_drive(unsigned) {}
unsigned DosKernel::getcwd(unsigned, char*, unsigned) const { return kDosErrPathNotFound; }
unsigned DosKernel::chdir(const char*) { return kDosErrPathNotFound; }
std::string DosKernel::host_path(const char*) const { return {}; }
std::string DosKernel::host_current_directory() const { return "."; }
}  // namespace pc
