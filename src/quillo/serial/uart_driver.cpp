// The UART driver. One port, all of its state in ComPort: the registers'
// addresses, the 8259 mask bits, the vector it took over, and the receive ring
// that com_isr fills. Sending is polled, byte by byte, waiting for CTS and an
// empty transmit register.
#include "serial/uart_driver.h"

#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "supervise/node_status.h"
#include "supervise/sysop_log.h"

ComPortRecord ComPort;

namespace {
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrTransmitEmpty = 0x20;
constexpr uint8_t kLsrFifoTest = 0x60;  // transmit holding register and transmitter empty
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrRing = 0x40;
constexpr uint8_t kMsrTrailingRing = 0x04;
constexpr uint8_t kMsrCarrier = 0x80;
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOpen = 0x0B;  // DTR, RTS and OUT2, which gates the IRQ on a PC
constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kFcrFifo14 = 0xC1;  // FIFO on, receive trigger at 14 bytes
constexpr uint8_t kFcrFifo1 = 0x01;   // FIFO on, trigger at 1 byte
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
// A caller who vanished must not hold the node: after this long without CTS
// or an empty transmitter the line counts as lost.
constexpr int32_t kSendWaitLimitSeconds = 60;

struct RateDivisor {
    uint16_t rate;
    uint16_t divisor;
};
// Each divisor is 115200 / rate, as a UART on the PC's usual clock takes it: 115200 / 9600 = 12.
constexpr RateDivisor kDivisors[] = {{300, 384}, {1200, 96}, {2400, 48}, {4800, 24},
                                     {9600, 12}, {19200, 6}, {38400, 3}};

void advance(uint8_t*& position) {
    if (++position == ComPort.ring.end) position = ComPort.ring.start;
}

// Call it with com_isr off the vector, since the write pointer is null afterwards.
void free_ring() {
    crt::free(ComPort.ring.block);
    ComPort.ring = RxRing{};
}

// A port that is ready costs one read and no clock call. Otherwise the wait ends when the bit
// comes up, or in lost_carrier, which does not return.
void wait_for(uint16_t port, uint8_t bit) {
    if (inportb(port) & bit) return;
    int32_t since = crt::time(nullptr);
    while (!(inportb(port) & bit)) {
        if (clock_difference(crt::time(nullptr), since) > kSendWaitLimitSeconds) lost_carrier();
        com_check_carrier();  // a modem that hangs up while holding CTS down
    }
}

void send_byte(uint8_t c) {
    wait_for(ComPort.msr_port, kMsrCts);
    wait_for(ComPort.lsr_port, kLsrTransmitEmpty);
    outportb(ComPort.data_port, c);
}

void set_modem_control_bit(uint8_t bit, int16_t on) {
    uint8_t mcr = inportb(ComPort.mcr_port);
    outportb(ComPort.mcr_port, static_cast<uint8_t>(on ? mcr | bit : mcr & ~bit));
}
}  // namespace

// An address with no chip behind it usually reads as 0xFF; three registers must agree, since one
// alone may hold that value. ComPort must have the addresses already.
int16_t com_port_absent() {
    return inportb(ComPort.data_port) == 0xFF && inportb(ComPort.lsr_port) == 0xFF &&
                   inportb(ComPort.lcr_port) == 0xFF
               ? 1
               : 0;
}

// Returns 0 with the port receiving, or 1 with no vector taken. irq and base count just for
// com_index 2 and 3; 0 and 1 use the PC's standard values. com_set_line needs the addresses set
// here, so it comes after.
int16_t com_open(uint16_t ring_size, int16_t irq, uint16_t base) {
    auto* storage = static_cast<uint8_t*>(crt::malloc(ring_size));
    if (!storage) return 1;
    ComPort.ring = {storage, storage, storage + ring_size, storage, storage};

    int line;
    switch (DoorState.com_index) {
        case 0:
            base = 0x3F8;
            line = 4;
            break;
        case 1:
            base = 0x2F8;
            line = 3;
            break;
        case 2:
        case 3:
            if (irq < 2 || irq > 7) {
                free_ring();
                return 1;
            }
            line = irq;
            break;
        default: free_ring(); return 1;
    }
    ComPort.base = base;
    ComPort.data_port = base;
    ComPort.dll_port = base;
    ComPort.dlm_port = static_cast<uint16_t>(base + 1);
    ComPort.ier_port = static_cast<uint16_t>(base + 1);
    ComPort.fcr_port = static_cast<uint16_t>(base + 2);
    ComPort.lcr_port = static_cast<uint16_t>(base + 3);
    ComPort.mcr_port = static_cast<uint16_t>(base + 4);
    ComPort.lsr_port = static_cast<uint16_t>(base + 5);
    ComPort.msr_port = static_cast<uint16_t>(base + 6);
    ComPort.pic_bit = static_cast<uint16_t>(1u << line);
    ComPort.pic_mask = static_cast<uint16_t>(~ComPort.pic_bit & 0xFF);
    ComPort.vector = static_cast<uint16_t>(line + 8);

    if (com_port_absent()) {
        free_ring();
        return 1;
    }
    ComPort.saved_vector = getvect(static_cast<uint8_t>(ComPort.vector));
    // The handler is in place before the UART and the 8259 are let raise interrupts below; the
    // other way round, a byte could arrive at the old handler.
    setvect(static_cast<uint8_t>(ComPort.vector), com_isr);

    outportb(ComPort.fcr_port, kFcrFifo14);
    if ((inportb(ComPort.lsr_port) & kLsrFifoTest) != kLsrFifoTest) outportb(ComPort.fcr_port, kFcrFifo1);
    outportb(ComPort.mcr_port, kMcrOpen);
    outportb(ComPort.ier_port, kIerReceived);
    outportb(kPicMaskPort, static_cast<uint8_t>(inportb(kPicMaskPort) & ComPort.pic_mask));
    ComPort.open = 1;
    return 0;
}

int16_t com_set_line(int16_t parity, int16_t bits) {
    if (DoorState.com_index < 0 || DoorState.com_index > 4 || parity > 1 || bits > 8) return 2;
    if (com_port_absent()) return 1;
    // Parity 1 with 7 bits gives 0x18 + 2 = 0x1A, even parity; no parity with 8 bits gives 3. Both
    // have one stop bit.
    auto line_control = static_cast<uint8_t>((parity ? 0x18 : 0) + (bits - 5));
    uint16_t divisor = 0;
    for (const RateDivisor& entry : kDivisors)
        if (entry.rate == DoorState.port_baud) divisor = entry.divisor;
    if (divisor == 0) return 2;
    // While this bit is set, the data and interrupt enable addresses reach the divisor instead.
    // Writing line_control clears it again; without that no byte could be sent or received.
    outportb(ComPort.lcr_port, kLcrDlab);
    outportb(ComPort.dll_port, static_cast<uint8_t>(divisor & 0xFF));
    outportb(ComPort.dlm_port, static_cast<uint8_t>(divisor >> 8));
    outportb(ComPort.lcr_port, line_control);
    return 0;
}

void com_close() {
    if (!ComPort.open) return;
    // The UART is silenced and its line masked before the old vector returns, and the ring is
    // freed last, so com_isr cannot run on freed storage.
    outportb(ComPort.ier_port, 0);
    outportb(ComPort.fcr_port, 0);
    outportb(kPicMaskPort, static_cast<uint8_t>(inportb(kPicMaskPort) | ComPort.pic_bit));
    setvect(static_cast<uint8_t>(ComPort.vector), ComPort.saved_vector);
    // The modem control register is left as it is: DTR stays up and the
    // modem keeps the call for the BBS.
    if (ComPort.ring.block) free_ring();
}

void com_isr(REGS&) {
    disable();
    // One interrupt can stand for several bytes in the FIFO, so the loop goes on until the UART
    // has none left.
    while (inportb(ComPort.lsr_port) & kLsrDataReady) {
        *ComPort.ring.write = inportb(ComPort.data_port);
        advance(ComPort.ring.write);
        if (ComPort.ring.write == ComPort.ring.read) advance(ComPort.ring.read);  // full: the oldest goes
    }
    enable();
    // Until the 8259 gets this, it holds back further interrupts from this line.
    outportb(kPicCommandPort, kEndOfInterrupt);
}

int16_t com_get_char() {
    if (!ComPort.open) return -1;
    com_check_carrier();
    if (ComPort.ring.read == ComPort.ring.write) return -1;
    // Held off so the handler cannot drop the oldest byte between the two steps.
    disable();
    uint8_t byte = *ComPort.ring.read;
    advance(ComPort.ring.read);
    enable();
    return byte;
}

int16_t com_get_char_timed(uint16_t seconds) {
    // About 18 timer ticks make a second, so 10 seconds are 180 tries. The count has 16 bits:
    // seconds may be 1 to 3640 (65520 tries).
    auto attempts = static_cast<uint16_t>(seconds * 18);
    for (;;) {
        int16_t byte = com_get_char();
        if (byte >= 0) return byte;
        tick_delay(1);
        if (--attempts == 0) return -1;
    }
}

// Looks at no port, so a loop that waits on this must call com_check_carrier itself, as chat_mode
// does.
int16_t com_rx_empty() {
    return ComPort.ring.read == ComPort.ring.write ? 1 : 0;
}

void com_purge() {
    // With interrupts on, a byte arriving between the two steps could make the handler move read
    // after it was reset.
    disable();
    ComPort.ring.read = ComPort.ring.start;
    ComPort.ring.write = ComPort.ring.start;
    enable();
}

void com_put_char(uint8_t c) {
    if (!ComPort.open) return;
    com_check_carrier();
    send_byte(c);
}

void com_put_string(const char* s) {
    if (!ComPort.open) return;
    com_check_carrier();
    // The carrier was checked once for the whole string; from here on it is looked at just when
    // send_byte has to wait.
    for (; *s; ++s) send_byte(static_cast<uint8_t>(*s));
}

void com_put_block(const uint8_t* buffer, uint16_t count) {
    if (!ComPort.open) return;
    com_check_carrier();
    for (uint16_t i = 0; i < count; ++i) send_byte(buffer[i]);
}

void com_send_cancel() {
    for (int i = 0; i < 5; ++i) com_put_char(0x18);
    for (int i = 0; i < 5; ++i) com_put_char(0x08);
}

void com_check_carrier() {
    if (!(inportb(ComPort.msr_port) & kMsrCarrier)) lost_carrier();
}

int16_t com_carrier() {
    return (inportb(ComPort.msr_port) & kMsrCarrier) ? 1 : 0;
}

int16_t com_ringing() {
    // The second bit stays set after a ring has ended until this register is read, here or in
    // com_check_carrier, so a ring between two reads still shows.
    return (inportb(ComPort.msr_port) & (kMsrRing | kMsrTrailingRing)) ? 1 : 0;
}

void com_set_dtr(int16_t on) {
    set_modem_control_bit(kMcrDtr, on);
    tick_delay(9);
}

void com_set_rts(int16_t on) {
    set_modem_control_bit(kMcrRts, on);
}

void lost_carrier() {
    // Just the local screen is written, since the caller is gone. The log and node status come
    // before door_exit, as nothing after it runs.
    out_local("\x1b[0;1;33m");
    out_local("\r\n\r\nLost Carrier!\r\n");
    sysop_log("the caller hung up (carrier lost)");
    node_status_ended("carrier lost");
    door_exit(-99);
}
