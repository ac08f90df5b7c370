/*
 * Turns DOS paths into host paths and back, keeping one current directory for each drive letter.
 * The constructor normalizes the mapped roots first, then finds which of them holds the host's
 * working directory and starts there. After that, locate walks a DOS path name by name, asking the
 * host directory reached so far how each name is really spelled, and host_path joins the result to
 * the drive's root. Locations are plain values: nothing but select_drive and set_current_directory
 * changes the state after construction.
 */
#include "pc/dos/dos_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace pc {

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Folds a to z only, whatever the locale; bytes above 127 pass unchanged, so accented letters must
// match exactly.
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// The names between separators, empty ones (doubled separators) dropped.
std::vector<std::string> split_names(std::string_view text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > start) names.emplace_back(text.substr(start, end - start));
        // Steps over the separator as well; "\PCB\\door.sys" gives "PCB" and "door.sys", and a
        // trailing separator adds no name.
        start = end + 1;
    }
    return names;
}

// An absolute host directory with symbolic links resolved as far as it exists
// (so it compares with what getcwd reports), without a trailing slash: "" for "/".
std::string normal_root(const std::string& root) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(root, error);
    if (error) path = root;
    // The weak form accepts a root whose last parts do not exist yet; when even that fails, the
    // path is only tidied as text.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    std::string text = (error ? path.lexically_normal() : resolved).string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::string host_working_directory() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::current_path(error);
    return error ? std::string{} : path.string();
}

// True when the host path lies in (or is) the directory root, given without
// its trailing slash.
bool holds(const std::string& root, const std::string& path) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    // The byte after the root must be a slash, so "/home/bbs" holds "/home/bbs/node1" but not
    // "/home/bbs2". With the root "" the path "/" passes by its own first byte, while an empty
    // path, from a working directory that could not be read, matches no drive.
    return path.size() == root.size() ? !root.empty() : path[root.size()] == '/';
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

// The entry of the host directory that a DOS name means: the name itself when
// it exists as written, else the entry equal to it but for ASCII case (the
// first in byte order when there are several), else the name as written.
std::string host_name(const std::string& directory, const std::string& name) {
    std::string exact = directory == "/" ? "/" + name : directory + "/" + name;
    struct stat info {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing. An exact match also spares reading the whole directory.
    if (lstat(exact.c_str(), &info) == 0) return name;
    std::unique_ptr<DIR, DirectoryCloser> listing(opendir(directory.c_str()));
    // A directory that is missing or cannot be listed leaves the name as written, so the rest of a
    // path below it is still built.
    if (!listing) return name;
    std::string found;
    while (const dirent* entry = readdir(listing.get())) {
        std::string_view candidate = entry->d_name;
        if (same_name_ignoring_case(candidate, name) && (found.empty() || candidate < found))
            found = candidate;
    }
    return found.empty() ? name : found;
}

}  // namespace

DriveMap DriveMap::standard() {
    DriveMap map;
    map.roots[2].assign(1, '/');  // not = "/": GCC 12 sees a false overlap in that copy (-Wrestrict)
    return map;
}

DriveState::DriveState(const DriveMap& map) {
    for (int drive = 0; drive < kDriveCount; ++drive) {
        auto index = static_cast<size_t>(drive);
        m_current[index].drive = drive;
        if (!map.roots[index].empty()) m_roots[index] = normal_root(map.roots[index]);
    }

    std::string working = host_working_directory();
    int best = -1;
    for (int drive = 0; drive < kDriveCount; ++drive) {
        const auto& root = m_roots[static_cast<size_t>(drive)];
        if (!root || !holds(*root, working)) continue;
        // Strictly longer, so of two drives with the same root the lower letter wins. With C: at
        // "" and D: at "/home/bbs", a working directory of "/home/bbs/node1" selects D:.
        if (best < 0 || root->size() > m_roots[static_cast<size_t>(best)]->size()) best = drive;
    }
    if (best >= 0) {
        m_current_drive = best;
        auto index = static_cast<size_t>(best);
        // Cutting off the root leaves "/node1", whose leading slash split_names drops, giving the
        // single name "node1".
        m_current[index].names = split_names(std::string_view(working).substr(m_roots[index]->size()));
        return;
    }
    // With no drive mapped at all, the current drive keeps its initial 2 and locate finds nothing
    // for a path without a drive letter.
    for (int drive = 0; drive < kDriveCount; ++drive) {
        if (mapped(drive)) {
            m_current_drive = drive;
            return;
        }
    }
}

bool DriveState::mapped(int drive) const {
    return drive >= 0 && drive < kDriveCount && m_roots[static_cast<size_t>(drive)].has_value();
}

void DriveState::select_drive(int drive) {
    if (mapped(drive)) m_current_drive = drive;
}

// Sets the directory of the location's own drive and leaves the current drive alone, as DOS does;
// whether the directory exists is not tested here.
void DriveState::set_current_directory(DosLocation location) {
    if (!mapped(location.drive)) return;
    m_current[static_cast<size_t>(location.drive)] = std::move(location);
}

std::optional<DosLocation> DriveState::locate(std::string_view dos_path) const {
    int drive = m_current_drive;
    if (dos_path.size() >= 2 && dos_path[1] == ':' && is_ascii_letter(dos_path[0])) {
        drive = ascii_upper(dos_path[0]) - 'A';
        dos_path.remove_prefix(2);
    }
    // Must come before current_directory, which indexes its array without a range check.
    if (!mapped(drive)) return std::nullopt;

    DosLocation place;
    place.drive = drive;
    // "c:door.sys" starts from C:'s own directory even while another drive is current;
    // "c:\door.sys" starts from the root.
    if (dos_path.empty() || !is_separator(dos_path.front())) place.names = current_directory(drive).names;
    for (std::string& name : split_names(dos_path)) {
        if (name == ".") continue;
        if (name == "..") {
            // Works on the names alone: "LINK\.." returns to the directory containing the link,
            // not to the parent of its target, and a missing name before ".." is no error.
            if (!place.names.empty()) place.names.pop_back();
            continue;
        }
        // Rebuilt for each name, because the lookup needs the host spelling of all names before
        // it: "\PCB\DOOR.SYS" first becomes "/pcb", and only there can "door.sys" be found.
        std::string directory = host_path(place);
        place.names.push_back(host_name(directory, name));
    }
    return place;
}

std::string DriveState::host_path(const DosLocation& location) const {
    std::string path = mapped(location.drive) ? *m_roots[static_cast<size_t>(location.drive)] : std::string{};
    for (const std::string& name : location.names) path += "/" + name;
    // The root "" with no names would give an empty string, so it becomes "/" here.
    return path.empty() ? "/" : path;
}

// The drive must be 0 to 25 to give a letter: 2 gives "C:". Only the bare root ends in a
// backslash.
std::string DriveState::dos_path(const DosLocation& location) {
    std::string path{static_cast<char>('A' + location.drive), ':'};
    if (location.names.empty()) return path + "\\";
    for (const std::string& name : location.names) path += "\\" + name;
    return path;
}

}  // namespace pc
