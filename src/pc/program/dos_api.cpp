// The door-facing calls of dos.h, each a machine-call boundary.
#include "pc/program/dos.h"

#include <string>

#include "pc/dos/share_retry.h"
#include "pc/machine.h"

using pc::machine;

InterruptHandler getvect(uint8_t vector) {
    pc::Machine& pc = machine();
    pc.boundary();
    // Read after the boundary, so a vector changed by an interrupt handler that ran there is the
    // one returned.
    return pc.vector(vector);
}

void setvect(uint8_t vector, InterruptHandler handler) {
    pc::Machine& pc = machine();
    // Interrupts already pending are delivered here through the old vector; the new handler serves
    // only later ones.
    pc.boundary();
    pc.set_vector(vector, handler);
}

// Makes no crossing, so a request still pending is held until enable() and not delivered on the
// way in.
void disable() {
    machine().set_interrupt_flag(false);
}

void enable() {
    pc::Machine& pc = machine();
    // The flag goes up before the boundary, so that requests held since disable() are delivered
    // here. In the other order they would wait for the program's next machine call.
    pc.set_interrupt_flag(true);
    pc.boundary();
}

uint8_t peekb(uint16_t segment, uint16_t offset) {
    pc::Machine& pc = machine();
    pc.boundary();
    // Addresses are not normalised: 0040:0017 reads the area, while 0000:0417, the same byte on a
    // real PC, gives 0.
    if (segment == 0x40 && offset < 256) return pc.bios_data_area()[offset];
    return 0;
}

void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    pc::Machine& pc = machine();
    pc.boundary();
    // A write anywhere else is dropped silently.
    if (segment == 0x40 && offset < 256) pc.bios_data_area()[offset] = value;
}

namespace {
// Common entry of the DOS services: interrupts are delivered before the service starts, and
// activity is reported before its result is known, so a call that fails counts as work too.
pc::DosKernel& dos_call() {
    pc::Machine& pc = machine();
    pc.boundary();
    pc.activity();
    return pc.dos();
}
}  // namespace

unsigned com_wire_handle(int port, int32_t handle) {
    pc::Machine& pc = machine();
    pc.boundary();
    pc.activity();
    return pc.wire_com(port, handle) ? 0 : kDosErrInvalidHandle;
}

unsigned dos_rename(const char* old_path, const char* new_path) {
    return dos_call().rename(old_path, new_path);
}
unsigned dos_unlink(const char* path) {
    return dos_call().unlink(path);
}
unsigned dos_findfirst(const char* path, uint8_t attributes, FindBlock* found) {
    return dos_call().find_first(path, attributes, found);
}
unsigned dos_open(const char* path, uint8_t access, int* handle) {
    return dos_call().open(path, access, handle);
}
unsigned dos_creat(const char* path, int* handle) {
    return dos_call().creat(path, handle);
}
unsigned dos_create_new(const char* path, int* handle) {
    return dos_call().create_new(path, handle);
}
unsigned dos_create_temp(char* path, unsigned size, int* handle) {
    return dos_call().create_temporary(path, size, handle);
}
void dos_refusal(char* buffer, unsigned size) {
    // Must come before the subtraction below: size is unsigned, and 0 - 1 would wrap to a huge
    // length.
    if (size == 0) return;
    std::string why = dos_call().refusal();
    // One byte is kept for the NUL, which copy() does not add: with size 10, a reason of 25
    // characters gives length 9 and the NUL lands in buffer[9].
    size_t length = why.size() < size - 1 ? why.size() : size - 1;
    why.copy(buffer, length);
    buffer[length] = '\0';
}
unsigned dos_close(int handle) {
    return dos_call().close(handle);
}
unsigned dos_read(int handle, void* buffer, unsigned count, unsigned* done) {
    return dos_call().read(handle, buffer, count, done);
}
unsigned dos_write(int handle, const void* buffer, unsigned count, unsigned* done) {
    // The host is handed only what was written: if 50 of 80 bytes fit, it gets 50.
    unsigned error = dos_call().write(handle, buffer, count, done);
    // DOS shows its standard error on the console; the host may pass it on.
    if (handle == kStandardErrorHandle && error == 0 && *done > 0)
        machine().host().standard_error(std::string(static_cast<const char*>(buffer), *done));
    return error;
}
unsigned dos_seek(int handle, int32_t offset, int origin, int32_t* position) {
    return dos_call().seek(handle, offset, origin, position);
}
unsigned dos_lock(int handle, int lock, int32_t offset, int32_t length) {
    // Called for its boundary and activity report alone; the retry works on the machine itself.
    dos_call();
    return pc::lock_with_retry(machine(), handle, lock != 0, offset, length);
}
void dos_brief_lock_wait(int brief) {
    dos_call().set_brief_locks(brief != 0);
}
unsigned dos_getdrive() {
    return dos_call().current_drive();
}
void dos_setdrive(unsigned drive) {
    dos_call().set_drive(drive);
}
unsigned dos_getcwd(unsigned drive, char* buffer, unsigned size) {
    return dos_call().getcwd(drive, buffer, size);
}
unsigned dos_chdir(const char* path) {
    return dos_call().chdir(path);
}

// A copy into the machine's memory, as a poke is, but no boundary: the door
// hands its status over in the middle of its own timing-sensitive loops, and
// nothing it does there should move the moment an interrupt comes.
void node_status(const NodeStatusRecord* status) {
    machine().set_node_status(*status);
}
