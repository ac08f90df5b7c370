#include "app/time_credit.h"

#include <cstdio>

#include "console/output.h"
#include "door/credit_files.h"
#include "door/door_state.h"
#include "door/host_records.h"
#include "supervise/sysop_log.h"

namespace {
// The local screen and the log both learn why no credit was given.
bool no_credit(const char* file_name, const char* why) {
    char text[sizeof DoorState.bbs_dir + 96];
    std::snprintf(text, sizeof text, "No credit given: %s in %s %s", file_name, DoorState.bbs_dir, why);
    out_local("\r\n");
    out_local(text);
    out_local("\r\n");
    sysop_log("%s", text);
    return false;
}

const char* credit_file_reason(int16_t result) {
    switch (result) {
        case kCreditNoLine: return "has no line 42";
        case kCreditNotRead: return "could not be read";
        case kCreditTooLong: return "is longer than 32 KB: no DOOR.SYS is, so it was left as it is";
        default: return "could not be written";
    }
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
    if (DoorState.credit_target == kCreditHostRecord)
        DoorState.host_read_result = DoorState.pcboard_mode ? read_pcboard_sys() : read_zeldos_dat();
    else
        DoorState.host_read_result = 0;
    note_missing_target();
}

bool give_credit() {
    if (DoorState.credit_minutes <= 0) {
        sysop_log("no credit: the configuration's line 7 gives %d minutes", DoorState.credit_minutes);
        return false;
    }
    // The target gains the whole adjustment of this door run; the caller is
    // told of the credit alone.
    auto adjust = static_cast<int16_t>(DoorState.time_adjust + DoorState.credit_minutes);
    const char* file_name = "";
    int16_t result = kCreditWritten;
    switch (DoorState.credit_target) {
        case kCreditModuser:
            file_name = "MODUSER.DAT";
            result = write_moduser_dat(static_cast<int16_t>(adjust - DoorState.start_time_adjust));
            break;
        case kCreditDoorSys:
            file_name = "DOOR.SYS";
            if (DoorState.door32) return no_credit(file_name, "is not there: the drop file is DOOR32.SYS");
            if (DoorState.drop_kind != kDropDoorSys) {
                char why[48];
                std::snprintf(why, sizeof why, "was not read: the drop file is %s", DoorState.drop_file_name);
                return no_credit(file_name, why);
            }
            result = write_door_sys_credit(adjust);
            break;
        default:
            file_name = DoorState.pcboard_mode ? "PCBOARD.SYS" : "ZELDOS.DAT";
            if (DoorState.host_read_result != 0) return no_credit(file_name, "could not be read");
            if (DoorState.pcboard_mode) {
                PcboardSysRecord.time_credit = static_cast<int16_t>(PcboardSysRecord.time_credit + adjust);
                result = write_pcboard_sys() == 0 ? kCreditWritten : kCreditNotWritten;
            } else {
                ZeldosRecord.time_credit = static_cast<int16_t>(ZeldosRecord.time_credit + adjust);
                result = write_zeldos_dat() == 0 ? kCreditWritten : kCreditNotWritten;
            }
            DoorState.host_read_result = result;
            break;
    }
    if (result != kCreditWritten) return no_credit(file_name, credit_file_reason(result));
    DoorState.time_adjust = adjust;
    sysop_log("credit: %d minutes, written to %s", DoorState.credit_minutes, file_name);
    return true;
}
