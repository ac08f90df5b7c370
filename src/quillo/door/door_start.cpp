// Turning the freshly started program into a running door, and the single way
// out of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "serial/uart_driver.h"
#include "supervise/lock_wait.h"
#include "supervise/node_status.h"
#include "supervise/status_bar.h"
#include "supervise/sysop_log.h"
#include "util/random.h"

namespace {
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kBreakVector = 0x1B;
constexpr uint8_t kControlCVector = 0x23;
constexpr uint8_t kDosIdleVector = 0x28;
constexpr uint16_t kReceiveRingBytes = 1200;

// Set once door_exit has begun: a limit or a lost line noticed while the
// farewell is written must not start a second farewell.
bool exiting;
InterruptHandler saved_idle_vector;
}  // namespace

void ignore_break(REGS&) {}

int16_t file_missing(const char* path) {
    int handle = -1;
    unsigned error = dos_open(path, kOpenRead | kShareDenyNone, &handle);
    if (error == 0) {
        dos_close(handle);
        return 0;
    }
    return error == kDosErrAccessDenied ? 0 : 1;
}

const char* file_refusal(const char* otherwise) {
    static char why[240];
    dos_refusal(why, sizeof why);
    return why[0] != '\0' ? why : otherwise;
}

namespace {
// The failure told on the local screen and in the log, then the way out.
[[noreturn]] void refuse_start(const char* text) {
    out_local(text);
    out_local("\r\n");
    sysop_log("start-up failed: %s", text);
    door_exit(1);
}

// DOOR32.SYS names the caller's connection: a socket the BBS left open for
// the door (type 2 with a handle), which the machine wires to COM1 unless a
// machine option wired it already, or one QUILLO cannot open itself (a
// serial handle, or handle -1), which a machine option must wire.
void wire_from_door32() {
    if (DoorState.comm_type == 2 && DoorState.comm_handle >= 0) {
        if (com_wire_handle(1, DoorState.comm_handle) == 0) return;
        char text[120];
        std::snprintf(text, sizeof text, "Cannot Use The Caller's Connection (DOOR32.SYS handle %ld)",
                      static_cast<long>(DoorState.comm_handle));
        refuse_start(text);
    }
    if (com_wire_handle(1, -1) == 0) return;
    char text[120];
    if (DoorState.comm_type == 2)
        std::snprintf(text, sizeof text,
                      "DOOR32.SYS type 2, handle %ld: no connection to open; wire COM1 with --com1",
                      static_cast<long>(DoorState.comm_handle));
    else
        std::snprintf(text, sizeof text,
                      "DOOR32.SYS type %d (serial), handle %ld: wire COM1 with --com1 serial:DEVICE",
                      DoorState.comm_type, static_cast<long>(DoorState.comm_handle));
    refuse_start(text);
}
}  // namespace

void com_startup() {
    rng_seed();  // local calls too
    if (DoorState.local_mode) return;
    if (DoorState.door32) wire_from_door32();
    if (com_open(kReceiveRingBytes, DoorState.com_irq, DoorState.com_base) != 0) {
        // Which value failed: COM1 and COM2 have their fixed place, COM3
        // and COM4 the IRQ and base of QUILLO.CNF lines 4 and 5.
        char why[120];
        int com = DoorState.com_index + 1;
        if (com <= 2)
            std::snprintf(why, sizeof why, "(COM%d at %Xh: nothing wired to it?)", com,
                          com == 1 ? 0x3F8 : 0x2F8);
        else if (com > 4)
            std::snprintf(why, sizeof why, "(COM%d: the door drives COM1 to COM4)", com);
        else if (DoorState.com_irq < 2 || DoorState.com_irq > 7)
            std::snprintf(why, sizeof why, "(COM%d: QUILLO.CNF line 4 gives IRQ %d, not one of 2 to 7)", com,
                          DoorState.com_irq);
        else
            std::snprintf(why, sizeof why,
                          "(COM%d: no port answers at %Xh, the base QUILLO.CNF line 5 gives)", com,
                          DoorState.com_base);
        out_local("Cannot Open Communications Port!\r\n");
        out_local(why);
        out_local("\r\n");
        sysop_log("start-up failed: Cannot Open Communications Port! %s", why);
        door_exit(1);
    }
    // A rate the driver refuses leaves the UART as the BBS set it.
    com_set_line(0, 8);
}

namespace {
// A COM1 the machine options wired has a caller on it, whatever the drop
// file says: a DOOR.SYS of COM0: or a DOOR32.SYS of type 0 beside a wiring
// is a call on COM1. Type 0 is what BBSes write for callers too (WWIV on
// every call, its socket ones among them; Synchronet for standard-I/O
// doors), so the log says it as the ordinary thing it is.
void serve_wired_com1() {
    if (!DoorState.local_mode || com_wire_handle(1, -1) != 0) return;
    DoorState.local_mode = 0;
    DoorState.com_index = 0;
    if (DoorState.door32)
        sysop_log(
            "%s gives type %d, as WWIV writes it for every call and Synchronet for its standard-I/O "
            "doors: the caller is served on COM1, as wired",
            DoorState.drop_file_name, DoorState.comm_type);
    else
        sysop_log("%s says a local call (line 1); COM1 is wired, so the caller is served there",
                  DoorState.drop_file_name);
}

// The sysop's name the machine was given: where the drop file has none
// (DOOR32.SYS never has one, a short DOOR.SYS may not), or in place of the
// drop file's when the sysop asks (WWIV gives its default "The New Sysop").
void apply_sysop_name() {
    const char* name = crt::getenv("QUILLOSYSOP");
    if (!name || *name == '\0') return;
    const char* always = crt::getenv("QUILLOSYSOPALWAYS");
    if (DoorState.sysop_name[0] != '\0' && !(always && *always)) return;
    copy_field(DoorState.sysop_name, name);
}

// What the machine was told on its command line: the drop-file folder in
// place of QUILLO.CNF's line 1, and where the credit goes.
void apply_machine_settings() {
    if (const char* drop_dir = crt::getenv("QUILLODROP")) {
        if (std::strlen(drop_dir) > sizeof DoorState.bbs_dir - 1) {
            char text[80];
            std::snprintf(text, sizeof text, "The drop-file folder is longer than %u characters",
                          static_cast<unsigned>(sizeof DoorState.bbs_dir - 1));
            crt::printf("\n\n%s\n", text);
            sysop_log("start-up failed: %s", text);
            crt::exit(1);
        }
        copy_field(DoorState.bbs_dir, drop_dir);
    }
    DoorState.credit_target = kCreditHostRecord;
    if (const char* credit = crt::getenv("QUILLOCREDIT")) {
        if (std::strcmp(credit, "moduser") == 0) DoorState.credit_target = kCreditModuser;
        if (std::strcmp(credit, "door-sys") == 0) DoorState.credit_target = kCreditDoorSys;
    }
}
}  // namespace

int16_t door_start() {
    sysop_log_arm_call_end();
    clear_local();
    DoorState.start_time = crt::time(nullptr);
    DoorState.start_ticks = tick_count();
    DoorState.menu_enter_watch = kMenuEnterWatched;
    char clock_text[9];
    crt::strtime(clock_text);
    clock_text[5] = '\0';
    copy_field(DoorState.start_clock, clock_text);

    apply_machine_settings();
    if (read_door_sys() != 0) {
        crt::printf("\n\n%s\n", drop_file_refusal());
        sysop_log("start-up failed: %s", drop_file_refusal());
        crt::exit(1);
    }
    serve_wired_com1();
    apply_sysop_name();
    if (DoorState.node <= 0) {
        // the node number the machine was given, where the drop file has none
        if (const char* node = crt::getenv("QUILLONODE"))
            DoorState.node = static_cast<int16_t>(std::atoi(node));
    }

    node_status_caller();

    // The guard passes every call on to the handler that was there before it.
    DoorState.saved_video_vector = getvect(kVideoVector);
    setvect(kVideoVector, screen_guard);

    com_startup();

    DoorState.saved_break_vector = getvect(kBreakVector);
    setvect(kControlCVector, ignore_break);
    setvect(kBreakVector, ignore_break);
    saved_idle_vector = getvect(kDosIdleVector);
    setvect(kDosIdleVector, lock_wait_idle);

    if (!DoorState.local_mode) {
        if (DoorState.ansi)
            com_put_string(kCallerClearScreen);
        else
            com_put_char(12);
    }
    status_show(0);
    if (DoorState.local_mode)
        sysop_log("arrival: %s, local call, %s", DoorState.user_name, DoorState.drop_file);
    else
        sysop_log("arrival: %s on COM%d at %ld, %s", DoorState.user_name, DoorState.com_index + 1,
                  static_cast<long>(DoorState.caller_rate), DoorState.drop_file);
    return 0;
}

void door_exit(int16_t code) {
    sysop_log_call_end(code);
    node_status_ended(code == 0 || code == -99 ? "the door finished" : "the door failed");
    if (code != -99 && !exiting) {
        exiting = true;
        out_color(kColorYellow);
        out_newlines(2);
        char farewell[96];
        std::snprintf(farewell, sizeof farewell, "Returning to %s.", DoorState.bbs_name);
        out_line(farewell, 0, 1);
        if (!DoorState.local_mode) tick_delay(36);
    }
    exiting = true;
    out_local("\x1b[0;37m");
    if (DoorState.saved_video_vector) setvect(kVideoVector, DoorState.saved_video_vector);
    if (DoorState.saved_break_vector) setvect(kBreakVector, DoorState.saved_break_vector);
    if (saved_idle_vector) setvect(kDosIdleVector, saved_idle_vector);
    if (!DoorState.local_mode) com_close();
    crt::exit(code);
}
