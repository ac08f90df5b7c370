// The PC as the door sees it: I/O ports, the interrupt vector table, software
// interrupts, the BIOS data area and the MS-DOS services that take pointers.
//
// This is the only way the door reaches the hardware, the BIOS and DOS. The
// calls mirror the Turbo C library of the period (inportb, int86, getvect...),
// so the door reads like the real-mode program it was designed as. Every call is
// a machine-call boundary: pending hardware interrupts are delivered there.
// The port accesses and int86 are inline (see call_gate.h): a byte out of a
// UART costs a few instructions, as an OUT does.
#pragma once

#include <cstdint>

#include "pc/program/call_gate.h"

// CPU registers for int86 and for interrupt handlers. The byte view overlays the
// word view the way the 8086 does (al is the low byte of ax).
union REGS {
    struct {
        uint16_t ax, bx, cx, dx, si, di, cflag, flags;
    } x;
    struct {
        uint8_t al, ah, bl, bh, cl, ch, dl, dh;
    } h;
};

constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;

// InterruptHandler, the type of a vector, is in call_gate.h.

// --- Ports and interrupts -------------------------------------------------
inline uint8_t inportb(uint16_t port) {
    pc::CallGate& gate = *pc::g_call_gate;
    gate.cross();
    const pc::PortHandlers& at = gate.port(port);
    return at.read(at.device, port);
}

inline void outportb(uint16_t port, uint8_t value) {
    pc::CallGate& gate = *pc::g_call_gate;
    gate.cross();
    const pc::PortHandlers& at = gate.port(port);
    at.write(at.device, port, value);
}

InterruptHandler getvect(uint8_t vector);
void setvect(uint8_t vector, InterruptHandler handler);

void disable();  // CLI: hardware interrupts held until enable()
void enable();   // STI

// A software interrupt, dispatched through the vector table, so that a hook
// installed on the vector sees the call. *out receives the registers after it.
inline void int86(uint8_t vector, REGS* in, REGS* out) {
    pc::CallGate& gate = *pc::g_call_gate;
    gate.cross();
    // Handlers work on *out directly: most calls pass the same block for
    // both, and then nothing is copied at all.
    if (out != in) *out = *in;
    out->x.flags &= static_cast<uint16_t>(~kFlagCarry);
    gate.vectors[vector](*out);
    out->x.cflag = out->x.flags & kFlagCarry;
}

// --- Memory: the BIOS data area (segment 0040h) ----------------------------
uint8_t peekb(uint16_t segment, uint16_t offset);
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);

// --- DOS services with pointer arguments -----------------------------------
// Register-only services (06h console output, 2Ah date, 2Ch time, 19h/0Eh
// drive, 4Ch exit) are reached with int86(0x21, ...). The ones below pass
// strings and buffers, as the Turbo C wrappers do. Each returns 0 on success
// or the DOS error code. A write to a disk that fills up is no error: it
// returns 0 with *done short of the count.
constexpr unsigned kDosErrInvalidFunction = 1;  // also a seek origin or position DOS cannot take
constexpr unsigned kDosErrFileNotFound = 2;
constexpr unsigned kDosErrPathNotFound = 3;
constexpr unsigned kDosErrNoHandles = 4;
constexpr unsigned kDosErrAccessDenied = 5;
constexpr unsigned kDosErrInvalidHandle = 6;
constexpr unsigned kDosErrInvalidAccess = 12;  // an open access byte with undefined bits
constexpr unsigned kDosErrInvalidDrive = 15;
constexpr unsigned kDosErrBadLength = 24;  // a buffer too small for the answer
constexpr unsigned kDosErrWriteFault = 29;
constexpr unsigned kDosErrReadFault = 30;
constexpr unsigned kDosErrSharingViolation = 32;
constexpr unsigned kDosErrLockViolation = 33;
constexpr unsigned kDosErrDiskFull = 39;
constexpr unsigned kDosErrFileExists = 80;

// Open access byte (function 3Dh): bits 0-2 access, bits 4-6 sharing.
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kOpenReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;

// Standard error, a handle every program starts with: the console (CON)
// shows what goes there, and the machine's host may take it further.
constexpr int kStandardErrorHandle = 2;

// The machine's DOS opens regular files only, never waiting on the host: a
// named pipe, a socket or a device in their place is refused with 5 (access
// denied), as a directory is. A symbolic link is followed only where its
// owner is the owner of the folder it stands in or the program's own user
// (or the folder is one only its owner may write); other links are refused
// with 5 too. dos_refusal says why such a call was refused.
unsigned dos_open(const char* path, uint8_t access, int* handle);  // 3Dh
unsigned dos_creat(const char* path, int* handle);                 // 3Ch (truncates)
// 5Bh: creates the file only when it is not there (else kDosErrFileExists).
unsigned dos_create_new(const char* path, int* handle);
// 5Ah: creates a file of a name nobody else chose in the folder `path`
// names, readable and writable by the program's user alone, and appends its
// name to `path` (a buffer of `size` bytes with room for a separator, eight
// characters and the NUL; else 24).
unsigned dos_create_temp(char* path, unsigned size, int* handle);
// Why the last open, create or rename was refused, when the machine's DOS
// refused it for a reason of its own: a sentence naming the host file ("...
// is a named pipe (FIFO), not a regular file"), cut to fit the buffer.
// Empty when the error code says all.
void dos_refusal(char* buffer, unsigned size);
unsigned dos_close(int handle);                                                      // 3Eh
unsigned dos_read(int handle, void* buffer, unsigned count, unsigned* done);         // 3Fh
unsigned dos_write(int handle, const void* buffer, unsigned count, unsigned* done);  // 40h
// 42h: origin 0 start, 1 current, 2 end; *position receives the new offset.
unsigned dos_seek(int handle, int32_t offset, int origin, int32_t* position);
// 5Ch: lock (lock=1) or unlock (lock=0) a byte range. A range another
// process holds is waited for a bounded time (the machine's lock wait), with
// the DOS idle interrupt 28h raised meanwhile; then 33, a lock violation.
unsigned dos_lock(int handle, int lock, int32_t offset, int32_t length);
// The machine's lock wait for a program's log: while `brief` is 1, a lock
// call (and so an append stream's flush) on a range another process holds
// is asked for again a moment only (a quarter of a second), with no idle
// interrupt, then gives 33; 0 puts the machine's lock wait back. A line a
// log cannot take now must not keep the caller waiting.
void dos_brief_lock_wait(int brief);
// 56h: renames a file on its drive; an existing file of the new name is
// replaced in the same step, by a regular file of the program's own user
// only (else 5), which takes the permissions of the file it replaces.
// 41h: deletes a file.
unsigned dos_rename(const char* old_path, const char* new_path);
unsigned dos_unlink(const char* path);

// 4Eh: the directory entry a path names, as the disk transfer area gets it
// (Turbo C's findfirst). The path names one entry, no wildcards; its name is
// matched without regard to case, and comes back as the disk holds it.
// Directories are found only when the attributes asked for include 10h.
// 18 when no entry matches, 3 when a directory on the way is missing.
constexpr unsigned kDosErrNoMoreFiles = 18;
constexpr uint8_t kAttributeDirectory = 0x10;
constexpr uint8_t kAttributeArchive = 0x20;
struct FindBlock {
    uint8_t attributes;
    uint16_t time;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
    uint16_t date;  // bits 15-9 years since 1980, 8-5 month, 4-0 day
    int32_t size;
    char name[13];  // NUL-terminated; a longer name is cut
};
unsigned dos_findfirst(const char* path, uint8_t attributes, FindBlock* found);

// --- The machine's serial-port service ---------------------------------------
// A drop file may name the caller's connection as a host descriptor the BBS
// left open for the door (DOOR32.SYS). This makes sure COM port `port` (1 to
// 4) is wired: a wiring the machine already has is kept (the machine options
// win); otherwise a handle of 0 or more wires the port, at its standard
// place, to that descriptor. 0 when the port is wired, else
// kDosErrInvalidHandle (no handle, or one the host cannot use).
unsigned com_wire_handle(int port, int32_t handle);

unsigned dos_getdrive();                                           // 19h, 1 = A:
void dos_setdrive(unsigned drive);                                 // 0Eh, 1 = A:
unsigned dos_getcwd(unsigned drive, char* buffer, unsigned size);  // 47h: "C:\DIR\SUB"
unsigned dos_chdir(const char* path);                              // 3Bh

// --- The node's status -------------------------------------------------------
// What a multi-node BBS shows on its node list: who is on this node, for how
// long, and what the door is doing with them. The door fills the record and
// hands it over whenever a field changes; the machine keeps a copy for a
// sysop watching the node from elsewhere. Texts are NUL-terminated. The one
// call here that is no machine-call boundary.
struct NodeStatusRecord {
    int16_t node;
    char caller[46];
    int16_t minutes_online;
    int16_t minutes_left;
    char activity[24];  // "greeting", "comment entry", "chat", "MORE"...
    char ended[48];     // how the call ended, once it has: "time expired"...
};
void node_status(const NodeStatusRecord* status);
