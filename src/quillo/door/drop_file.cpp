// Which drop file the door reads: the one the machine names, else the one the
// BBS directory holds of DOOR.SYS, DOOR32.SYS, CHAIN.TXT and DORINFOn.DEF. Of
// several, the newest is read (BBSes leave drop files behind, so a node's
// folder may keep those of earlier doors beside the one written for this
// call), and of files written together the richest (a BBS that writes several
// for one call writes them within a DOS time's two seconds). And what the
// sysop is told when there is none to read.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "supervise/sysop_log.h"

namespace {

// Drop files a BBS writes for one call are written together: a DOS time
// moves in steps of two seconds, so two files written within one step may
// differ by one. Only a file newer by more than that is the fresh one.
constexpr int32_t kWrittenTogetherSeconds = 2;
constexpr int kKinds = 4;
constexpr int kHighestDorinfo = 9;

char refusal[320];
// Which of several drop files was read and why, for the log once the file
// has been read (and the node is known).
char choice[400];

struct Candidate {
    DropKind kind;
    char name[13];  // DOOR.SYS, DOOR32.SYS, CHAIN.TXT, DORINFO1.DEF ...
    char path[sizeof DoorState.bbs_dir + 16];
    unsigned error;  // of the search for it: 0 when it is there
    FindBlock entry;
};

void look_for(Candidate* candidate, DropKind kind, const char* name) {
    candidate->kind = kind;
    copy_field(candidate->name, name);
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

// DORINFOn.DEF: RBBS writes one for each node, DORINFOn.DEF for node n, and
// its nodes may share a folder; the others write DORINFO1.DEF on every node.
// The one of the node the machine was given, where that is there; else the
// newest there is.
void look_for_dorinfo(Candidate* candidate) {
    const char* given = crt::getenv("QUILLONODE");
    int node = given ? std::atoi(given) : 0;
    look_for(candidate, kDropDorinfoDef, "DORINFO1.DEF");
    bool found = candidate->error == 0;
    if (found && node == 1) return;
    for (int digit = 2; digit <= kHighestDorinfo; ++digit) {
        char name[13];
        std::snprintf(name, sizeof name, "DORINFO%d.DEF", digit);
        Candidate other;
        look_for(&other, kDropDorinfoDef, name);
        if (other.error != 0) continue;
        if (digit == node) {
            *candidate = other;
            return;
        }
        if (!found || stamp_seconds(other.entry) > stamp_seconds(candidate->entry)) *candidate = other;
        found = true;
    }
}

// Appends text to the choice, cut where it is full.
void describe(const char* format, ...) __attribute__((format(printf, 1, 2)));
void describe(const char* format, ...) {
    size_t used = std::strlen(choice);
    va_list args;
    va_start(args, format);
    std::vsnprintf(choice + used, sizeof choice - used, format, args);
    va_end(args);
}

// The newest of the files there; of those written within two seconds of it,
// the first, which is the richest (the candidates stand richest first).
// The sysop's log says which was read, and what else was there and why not.
const Candidate& newest(const Candidate* const* present, int count) {
    int32_t latest = stamp_seconds(present[0]->entry);
    for (int i = 1; i < count; ++i)
        if (stamp_seconds(present[i]->entry) > latest) latest = stamp_seconds(present[i]->entry);
    const Candidate* chosen = present[0];
    for (int i = count - 1; i >= 0; --i)
        if (stamp_seconds(present[i]->entry) >= latest - kWrittenTogetherSeconds) chosen = present[i];

    char stamp[24];
    stamp_text(chosen->entry, stamp, sizeof stamp);
    choice[0] = '\0';
    describe("drop file: read %s (%s)", chosen->entry.name, stamp);
    bool first_other = true;
    for (bool together : {true, false}) {
        bool first_of_these = true;
        for (int i = 0; i < count; ++i) {
            const Candidate* other = present[i];
            if (other == chosen ||
                (stamp_seconds(other->entry) >= latest - kWrittenTogetherSeconds) != together)
                continue;
            stamp_text(other->entry, stamp, sizeof stamp);
            describe(", %s%s%s (%s)", first_of_these ? (together ? "written with " : "newer than ") : "",
                     other->entry.name, first_other ? " beside it" : "", stamp);
            first_of_these = false;
            first_other = false;
        }
    }
    describe("; --drop-file chooses");
    return *chosen;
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
        drop_file_refused("Could Not Read %s (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF in %s)",
                          name, DoorState.bbs_dir);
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
    int16_t result = 0;
    switch (candidate.kind) {
        case kDropDoorSys: result = read_door_sys_file(candidate.path); break;
        case kDropDoor32Sys: result = read_door32_sys(candidate.path); break;
        case kDropChainTxt: result = read_chain_txt(candidate.path); break;
        default: result = read_dorinfo_def(candidate.path); break;
    }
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

    // Richest first.
    Candidate candidates[kKinds];
    look_for(&candidates[0], kDropDoorSys, "DOOR.SYS");
    look_for(&candidates[1], kDropDoor32Sys, "DOOR32.SYS");
    look_for(&candidates[2], kDropChainTxt, "CHAIN.TXT");
    look_for_dorinfo(&candidates[3]);

    const char* named = crt::getenv("QUILLODROPFILE");
    if (named && *named != '\0') {
        // DORINFO alone: whichever DORINFOn.DEF the rule finds; DORINFOn.DEF
        // whole: that one.
        const Candidate* candidate = nullptr;
        for (const Candidate& kind : candidates)
            if (kind.kind != kDropDorinfoDef && std::strcmp(kind.name, named) == 0) candidate = &kind;
        if (!candidate && std::strcmp(named, "DORINFO") == 0) candidate = &candidates[3];
        Candidate exact;
        if (!candidate) {
            look_for(&exact, kDropDorinfoDef, named);
            candidate = &exact;
        }
        if (candidate->error != 0) return missing(candidate == &candidates[3] ? "DORINFOn.DEF" : named);
        return read_candidate(*candidate);
    }

    const Candidate* present[kKinds];
    int count = 0;
    for (const Candidate& candidate : candidates)
        if (candidate.error == 0) present[count++] = &candidate;
    if (count == 0) return missing(nullptr);
    if (count == 1) return read_candidate(*present[0]);
    int16_t result = read_candidate(newest(present, count));
    sysop_log("%s", choice);
    return result;
}
