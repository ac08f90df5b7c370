// Which drop file the door reads: the one the machine names, else DOOR.SYS or
// DOOR32.SYS, whichever the BBS directory holds, and the newer of the two when
// it holds both (BBSes leave drop files behind, so a node's folder may keep a
// DOOR.SYS from an earlier door beside the DOOR32.SYS written for this one);
// and what the sysop is told when there is none to read.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "supervise/sysop_log.h"

namespace {

// Drop files a BBS writes for one call are written together: a DOS time
// moves in steps of two seconds, so two files written within one step may
// differ by one. Only a file newer by more than that is the fresh one.
constexpr int32_t kWrittenTogetherSeconds = 2;

char refusal[320];
// Which of two drop files was read and why, for the log once the file has
// been read (and the node is known).
char choice[200];

struct Candidate {
    const char* name;  // DOOR.SYS or DOOR32.SYS
    bool door32;
    char path[sizeof DoorState.bbs_dir + 16];
    unsigned error;  // of the search for it: 0 when it is there
    FindBlock entry;
};

void look_for(Candidate* candidate, const char* name, bool door32) {
    candidate->name = name;
    candidate->door32 = door32;
    std::snprintf(candidate->path, sizeof candidate->path, "%s\\%s", DoorState.bbs_dir, name);
    candidate->entry = FindBlock{};
    candidate->error = dos_findfirst(candidate->path, 0, &candidate->entry);
}

// Seconds from 1 January 1980 to a DOS date and time.
int32_t stamp_seconds(const FindBlock& entry) {
    int year = 1980 + (entry.date >> 9);
    int month = (entry.date >> 5) & 0x0F;
    int day = entry.date & 0x1F;
    // Days from 1 March of year 0 (civil calendar), so that February ends a year.
    int y = month <= 2 ? year - 1 : year;
    int era_year = y % 400;
    int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int day_of_era = era_year * 365 + era_year / 4 - era_year / 100 + day_of_year;
    int32_t days = (y / 400) * 146097 + day_of_era - 723120;  // day 723120 is 1 January 1980
    int seconds = ((entry.time >> 11) * 60 + ((entry.time >> 5) & 0x3F)) * 60 + (entry.time & 0x1F) * 2;
    return days * 86400 + seconds;
}

// "mm/dd/yy hh:mm:ss", as the door writes dates and times.
void stamp_text(const FindBlock& entry, char* text, size_t size) {
    std::snprintf(text, size, "%02d/%02d/%02d %02d:%02d:%02d", (entry.date >> 5) & 0x0F, entry.date & 0x1F,
                  (1980 + (entry.date >> 9)) % 100, entry.time >> 11, (entry.time >> 5) & 0x3F,
                  (entry.time & 0x1F) * 2);
}

// DOOR32.SYS when it is newer than DOOR.SYS by more than one step of the
// clock; otherwise DOOR.SYS, which the door read before there was a choice.
// The sysop's log says which was read and why.
const Candidate& newer(const Candidate& door_sys, const Candidate& door32_sys) {
    int32_t difference = stamp_seconds(door32_sys.entry) - stamp_seconds(door_sys.entry);
    const Candidate& chosen = difference > kWrittenTogetherSeconds ? door32_sys : door_sys;
    const Candidate& other = &chosen == &door_sys ? door32_sys : door_sys;
    char chosen_stamp[24];
    char other_stamp[24];
    stamp_text(chosen.entry, chosen_stamp, sizeof chosen_stamp);
    stamp_text(other.entry, other_stamp, sizeof other_stamp);
    bool together = difference >= -kWrittenTogetherSeconds && difference <= kWrittenTogetherSeconds;
    std::snprintf(choice, sizeof choice, "drop file: read %s (%s), %s %s beside it (%s); --drop-file chooses",
                  chosen.entry.name, chosen_stamp, together ? "written with" : "newer than", other.entry.name,
                  other_stamp);
    return chosen;
}

// The folder the drop files should be in is a file (a drop file's path
// given where its folder is wanted).
bool folder_is_a_file() {
    FindBlock entry{};
    return dos_findfirst(DoorState.bbs_dir, kAttributeDirectory, &entry) == 0 &&
           (entry.attributes & kAttributeDirectory) == 0;
}

int16_t missing(const char* named) {
    const char* name = named ? named : DoorState.pcboard_mode ? "PCBOARD.SYS" : "DOOR.SYS";
    if (folder_is_a_file())
        drop_file_refused("Could Not Read %s: %s is a file, not a folder (name the drop file's folder)", name,
                          DoorState.bbs_dir);
    else if (named)
        drop_file_refused("Could Not Read %s in %s: it is not there", name, DoorState.bbs_dir);
    else
        drop_file_refused("Could Not Read %s (tried DOOR.SYS and DOOR32.SYS in %s)", name, DoorState.bbs_dir);
    return kDropFileMissing;
}

// Why a file that is there could not be opened for reading.
const char* refused_because(const char* path) {
    int handle = -1;
    unsigned error = dos_open(path, kOpenRead | kShareDenyNone, &handle);
    if (error == 0) dos_close(handle);
    switch (error) {
        case kDosErrAccessDenied: return file_refusal("it may not be read (access denied)");
        case kDosErrNoHandles: return "no file handle is free";
        default: return file_refusal("it could not be opened");
    }
}

int16_t read_candidate(const Candidate& candidate) {
    copy_field(DoorState.drop_file_name, candidate.entry.name);
    int16_t result = candidate.door32 ? read_door32_sys(candidate.path) : read_door_sys_file(candidate.path);
    if (result == kDropFileRefused)
        drop_file_refused("Could Not Read %s in %s: %s", candidate.entry.name, DoorState.bbs_dir,
                          refused_because(candidate.path));
    return result;
}

}  // namespace

const char* drop_file_refusal() {
    return refusal;
}

void drop_file_refused(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(refusal, sizeof refusal, format, args);
    va_end(args);
}

int16_t read_door_sys() {
    DoorState.user_name[0] = '\0';
    DoorState.city[0] = '\0';
    DoorState.password[0] = '\0';
    DoorState.alias[0] = '\0';
    refusal[0] = '\0';

    Candidate door_sys;
    Candidate door32_sys;
    look_for(&door_sys, "DOOR.SYS", false);
    look_for(&door32_sys, "DOOR32.SYS", true);
    const char* named = crt::getenv("QUILLODROPFILE");
    if (named && *named == '\0') named = nullptr;
    if (named) {
        const Candidate& candidate = std::strcmp(named, "DOOR32.SYS") == 0 ? door32_sys : door_sys;
        if (candidate.error != 0) return missing(candidate.name);
        return read_candidate(candidate);
    }
    if (door_sys.error == 0 && door32_sys.error == 0) {
        choice[0] = '\0';
        int16_t result = read_candidate(newer(door_sys, door32_sys));
        sysop_log("%s", choice);
        return result;
    }
    if (door_sys.error == 0) return read_candidate(door_sys);
    if (door32_sys.error == 0) return read_candidate(door32_sys);
    return missing(nullptr);
}
