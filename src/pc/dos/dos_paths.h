// DOS drives and paths on the host's file system.
//
// Each drive letter stands for a host directory, its root. A DOS path names a
// place on one drive: "C:\PCB\DOOR.SYS", "c:door.sys", "\PCB\door.sys",
// "..\comment.txt", "/home/bbs/DOOR.SYS" (backslash and slash are both
// separators). Without a drive the path is on the current drive; without a
// leading separator it starts at that drive's current directory. ".." never
// climbs above the drive's root.
//
// Each name that does not exist exactly is looked up without regard to ASCII
// case in its directory, so DOOR.SYS finds door.sys and \PCB\ finds /pcb/.
// A name that matches nothing is kept as written, so a file created under it
// gets the name the program used.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct DriveMap {
    // Host directory of each drive letter A: to Z:, empty when there is none.
    std::array<std::string, 26> roots;
    // The default: drive C: is the host's root directory, so that "C:\BBS"
    // is /BBS (or /bbs) and the host's working directory is the current one.
    static DriveMap standard();
};

// A place on a drive: the drive (0 = A:) and the names below its root, in the
// case they have on the host where they exist.
struct DosLocation {
    int drive = 0;
    std::vector<std::string> names;
};

class DriveState {
public:
    static constexpr int kDriveCount = 26;

    // The current drive and its directory start as the host's working
    // directory, on the mapped drive with the longest root that holds it;
    // when no drive holds it, the lowest mapped drive at its root.
    explicit DriveState(const DriveMap& map);

    bool mapped(int drive) const;
    int current_drive() const { return m_current_drive; }
    // Ignored for a drive that is not mapped.
    void select_drive(int drive);

    const DosLocation& current_directory(int drive) const { return m_current[static_cast<size_t>(drive)]; }
    void set_current_directory(DosLocation location);

    // Where a DOS path leads; nothing when its drive is not mapped.
    std::optional<DosLocation> locate(std::string_view dos_path) const;

    std::string host_path(const DosLocation& location) const;
    // "C:\home\bbs", or "C:\" at the root.
    static std::string dos_path(const DosLocation& location);

private:
    // Host directory of each drive without a trailing slash ("" for "/"),
    // empty optional when the drive is not mapped.
    std::array<std::optional<std::string>, kDriveCount> m_roots;
    std::array<DosLocation, kDriveCount> m_current;
    int m_current_drive = 2;
};

}  // namespace pc
