#include "app/time_credit.h"

#include <cstdio>

#include "console/output.h"
#include "door/credit_files.h"
#include "door/door_state.h"
#include "door/host_records.h"
#include "supervise/sysop_log.h"

namespace {
// A time credit is a 16-bit word (word_within), in the door's time
// adjustment as in the host records: it stops here instead of wrapping.
constexpr int32_t kMostMinutes = 32767;

// Why the host record could not be read at the start, when DOS said.
char read_refusal[240];

// Told on the local screen and in the log.
void tell_sysop(const char* text) {
    out_local("\r\n");
    out_local(text);
    out_local("\r\n");
    sysop_log("%s", text);
}

// The local screen and the log both learn why no credit was given.
int16_t no_credit(const char* file_name, const char* why, const char* detail = "") {
    char text[sizeof DoorState.bbs_dir + 360];
    std::snprintf(text, sizeof text, "No credit given: %s in %s %s%s%s%s", file_name, DoorState.bbs_dir, why,
                  *detail ? " (" : "", detail, *detail ? ")" : "");
    tell_sysop(text);
    return 0;
}

const char* credit_file_reason(int16_t result) {
    switch (result) {
        case kCreditNoLine: return "has no line 42";
        case kCreditNotRead: return "could not be read";
        case kCreditTooLong: return "is longer than 32 KB: no DOOR.SYS is, so it was left as it is";
        default: return "could not be written";
    }
}

// A record shorter than its size was read into the front of the image and
// is written back whole.
void tell_short_record(const char* file_name, unsigned size, unsigned credit_end) {
    unsigned length = host_record_length();
    if (length >= size) return;
    char text[sizeof DoorState.bbs_dir + 200];
    std::snprintf(text, sizeof text, "%s in %s was %u bytes, short of its %u: written back whole%s",
                  file_name, DoorState.bbs_dir, length, size,
                  length < credit_end ? ", its time credit (which it did not hold) counted from 0" : "");
    tell_sysop(text);
}
}  // namespace

namespace {
// CHAIN.TXT and DORINFOn.DEF have no place for a credit, and no BBS that
// writes them reads minutes back: the sysop learns at the start of the call
// when the credit has nowhere else to go.
void note_missing_target() {
    if (DoorState.drop_kind != kDropChainTxt && DoorState.drop_kind != kDropDorinfoDef) return;
    if (DoorState.credit_minutes <= 0 || DoorState.credit_target == kCreditModuser) return;
    if (DoorState.credit_target == kCreditDoorSys) {
        sysop_log(
            "no credit target: %s has no place for the credit, and --credit door-sys writes DOOR.SYS, "
            "which was not read",
            DoorState.drop_file_name);
    } else if (DoorState.host_read_result != 0) {
        sysop_log(
            "no credit target: %s has no place for the credit, and %s in %s could not be read "
            "(--credit moduser, or QUILLO.CNF line 7 of 0)",
            DoorState.drop_file_name, DoorState.pcboard_mode ? "PCBOARD.SYS" : "ZELDOS.DAT",
            DoorState.bbs_dir);
    }
}
}  // namespace

void read_credit_target() {
    read_refusal[0] = '\0';
    if (DoorState.credit_target == kCreditHostRecord) {
        DoorState.host_read_result = DoorState.pcboard_mode ? read_pcboard_sys() : read_zeldos_dat();
        std::snprintf(read_refusal, sizeof read_refusal, "%s", host_record_refusal());
    } else {
        DoorState.host_read_result = 0;
    }
    note_missing_target();
}

int16_t give_credit() {
    if (DoorState.credit_minutes <= 0) {
        sysop_log("no credit: the configuration's line 7 gives %d minutes", DoorState.credit_minutes);
        return 0;
    }
    // The target gains the whole adjustment of this door run; the caller is
    // told of the credit alone, as much of it as the words could take.
    const int32_t wanted = int32_t{DoorState.time_adjust} + DoorState.credit_minutes;
    const int16_t adjust = word_within(wanted);
    int32_t lost = wanted - adjust;
    const char* limit = "the caller's time adjustment";
    const char* file_name = "";
    int16_t record_credit = 0;
    const bool host_record =
        DoorState.credit_target != kCreditModuser && DoorState.credit_target != kCreditDoorSys;
    if (host_record) {
        file_name = DoorState.pcboard_mode ? "PCBOARD.SYS" : "ZELDOS.DAT";
        if (DoorState.host_read_result != 0) return no_credit(file_name, "could not be read", read_refusal);
        int32_t total =
            int32_t{DoorState.pcboard_mode ? PcboardSysRecord.time_credit : ZeldosRecord.time_credit} +
            adjust;
        record_credit = word_within(total);
        if (total > record_credit) {
            lost += total - record_credit;
            limit = DoorState.pcboard_mode ? "PCBOARD.SYS's time credit" : "ZELDOS.DAT's time credit";
        }
    } else {
        file_name = DoorState.credit_target == kCreditModuser ? "MODUSER.DAT" : "DOOR.SYS";
    }
    int32_t credited = DoorState.credit_minutes - (lost > 0 ? lost : 0);
    if (credited <= 0) {
        char why[120];
        std::snprintf(why, sizeof why,
                      "has no room for it: %s is at %ld minutes, as far as a 16-bit word goes", limit,
                      static_cast<long>(kMostMinutes));
        return no_credit(file_name, why);
    }

    int16_t result = kCreditWritten;
    switch (DoorState.credit_target) {
        case kCreditModuser: result = write_moduser_dat(int32_t{adjust} - DoorState.start_time_adjust); break;
        case kCreditDoorSys:
            if (DoorState.door32) return no_credit(file_name, "is not there: the drop file is DOOR32.SYS");
            if (DoorState.drop_kind != kDropDoorSys) {
                char why[48];
                std::snprintf(why, sizeof why, "was not read: the drop file is %s", DoorState.drop_file_name);
                return no_credit(file_name, why);
            }
            result = write_door_sys_credit(adjust);
            break;
        default:
            if (DoorState.pcboard_mode) {
                PcboardSysRecord.time_credit = record_credit;
                result = write_pcboard_sys() == 0 ? kCreditWritten : kCreditNotWritten;
            } else {
                ZeldosRecord.time_credit = record_credit;
                result = write_zeldos_dat() == 0 ? kCreditWritten : kCreditNotWritten;
            }
            DoorState.host_read_result = result;
            break;
    }
    if (result != kCreditWritten)
        return no_credit(file_name, credit_file_reason(result),
                         host_record ? host_record_refusal() : credit_file_refusal());
    if (host_record) {
        if (DoorState.pcboard_mode)
            tell_short_record(file_name, sizeof PcboardSysRecord, offsetof(PcboardSysImage, time_credit) + 2);
        else
            tell_short_record(file_name, sizeof ZeldosRecord, offsetof(ZeldosImage, time_credit) + 2);
    }
    DoorState.time_adjust = adjust;
    if (credited < DoorState.credit_minutes)
        sysop_log("credit: %ld minutes, written to %s (%d asked for: %s stops at %ld)",
                  static_cast<long>(credited), file_name, DoorState.credit_minutes, limit,
                  static_cast<long>(kMostMinutes));
    else
        sysop_log("credit: %d minutes, written to %s", DoorState.credit_minutes, file_name);
    return static_cast<int16_t>(credited);
}
