// The serial port of the PC: an 8250-family UART with the 16550's FIFOs, at
// eight consecutive I/O ports, wired to a host Line.
//
// The model is exact where a driver can tell (registers, interrupt
// identification and priority, the PIC line gated by OUT2) and drops what
// only matters on a wire: bytes take no time to shift out, so THR is empty
// again as soon as it is written while the line can take more, and received
// bytes wait in the Line rather than overrunning the receiver.
//
// The UART listens to its line: the line announces what arrives and every
// modem change from the far end, and a send returns the room left (CTS drops
// when it is none), so the status registers answer from the UART's own state
// and a read costs no call into the host. What the UART asks the line itself:
// bytes it still held, once the FIFO has room for them, and CTS while bytes
// wait in THR. Nothing the host does calls into a UART while it is in a
// register access: the line announces only when the host services it, and
// an idle program sleeps at the next boundary, not in the read that found it
// idle.
//
// The receiver takes from its line no more than the machine's receive flow
// lets it (pc/receive_flow.h): a paste waits in the line until the program
// has room for it, rather than overrunning the program's receive buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/hw/pic.h"
#include "pc/io_bus.h"
#include "pc/line.h"
#include "pc/pacing.h"
#include "pc/receive_flow.h"
#include "pc/trace.h"

namespace pc {

class Machine;

namespace uart {
// Register offsets from the base port.
constexpr uint16_t kData = 0;  // RBR on read, THR on write; DLL while DLAB
constexpr uint16_t kIer = 1;   // DLM while DLAB
constexpr uint16_t kIir = 2;   // on read
constexpr uint16_t kFcr = 2;   // on write
constexpr uint16_t kLcr = 3;
constexpr uint16_t kMcr = 4;
constexpr uint16_t kLsr = 5;
constexpr uint16_t kMsr = 6;
constexpr uint16_t kScr = 7;
constexpr uint16_t kRegisterCount = 8;

// IER
constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIerTransmitEmpty = 0x02;
constexpr uint8_t kIerLineStatus = 0x04;
constexpr uint8_t kIerModemStatus = 0x08;
// IIR (low nibble: the pending source; 01h none)
constexpr uint8_t kIirNone = 0x01;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirTransmitEmpty = 0x02;
constexpr uint8_t kIirReceived = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirCharacterTimeout = 0x0C;
constexpr uint8_t kIirFifosOn = 0xC0;
// FCR
constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrClearReceive = 0x02;
constexpr uint8_t kFcrClearTransmit = 0x04;
// LCR
constexpr uint8_t kLcrDlab = 0x80;
// MCR
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMcrLoop = 0x10;
// LSR
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTransmitterEmpty = 0x40;
// MSR
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;

// The divisor latch counts from this clock: 115200 / divisor = baud.
constexpr unsigned kBaseBaud = 115200;
}  // namespace uart

// Where COM1 to COM4 are: COM1 and COM2 where every PC has them, COM3 and
// COM4 where most cards put them.
struct ComPlace {
    uint16_t base;
    int irq;
};
inline constexpr ComPlace kComPlaces[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

class Uart final : public PortDevice, private LineListener, private ReceiveFlow::Source {
public:
    static constexpr size_t kFifoSize = 16;

    // Claims base..base+7 on the bus and listens to the line. The line must
    // outlive the UART's use (the machine's devices go before the host's
    // lines). Every register access tells `pacing` whether the program found
    // anything to do; `flow` says how much the receiver may take in.
    Uart(IoBus& bus, IrqLine irq, Pacing& pacing, ReceiveFlow& flow, uint16_t base, Line& line);
    ~Uart() override;
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    uint16_t base() const { return m_base; }
    int irq() const { return m_irq.number(); }
    // The level this UART drives on its PIC line.
    bool irq_raised() const { return m_irq_level; }
    // The program has opened the port for interrupts: OUT2 (which gates the
    // interrupt onto the bus on a PC) and some interrupt enabled in IER.
    bool interrupts_opened() const { return (m_mcr & uart::kMcrOut2) != 0 && m_ier != 0; }

    // Register-level tracing (nullptr: off); attach_uart turns it on from
    // the environment (see pc/trace.h).
    void set_trace(FILE* out) { m_trace.set_output(out); }

private:
    struct Ring {
        std::array<uint8_t, kFifoSize> bytes{};
        size_t head = 0;
        size_t count = 0;
        void push(uint8_t byte) { bytes[(head + count++) % kFifoSize] = byte; }
        uint8_t pop() {
            uint8_t byte = bytes[head];
            head = (head + 1) % kFifoSize;
            --count;
            return byte;
        }
        void clear() { head = count = 0; }
    };

    size_t fifo_capacity() const { return m_fifo_enabled ? kFifoSize : 1; }
    bool dlab() const { return (m_lcr & uart::kLcrDlab) != 0; }
    bool loopback() const { return (m_mcr & uart::kMcrLoop) != 0; }
    template <uint16_t Reg>
    uint8_t read_at();
    template <uint16_t Reg>
    void write_at(uint8_t value);
    // The whole of a register access, for whatever the short paths of
    // read_at and write_at do not answer.
    template <uint16_t Reg>
    uint8_t read_in_full();
    template <uint16_t Reg>
    void write_in_full(uint8_t value);
    template <uint16_t Reg>
    void attach_register();
    void attach_registers();
    // LineListener: what the line has for us, taken at once.
    void line_changed() override;
    // ReceiveFlow::Source: what the line held back, now that there is room.
    bool take_held_input() override;
    // The line said a send left it full (or changed it otherwise). Out of
    // line, so that the common send saves nothing for it.
    [[gnu::noinline, gnu::cold]] void look_at_line_after_send();
    // Received bytes into free FIFO room, modem line changes into MSR, and
    // held transmit bytes out once the line can take them.
    void take_from_line();
    uint8_t read_register(uint16_t reg);
    void write_register(uint16_t reg, uint8_t value);
    void transmit(uint8_t byte);
    // How a register access paces the machine (see read_port).
    void pace_read(uint16_t reg, uint8_t value);
    void refresh();
    bool fill_receiver();  // true when bytes came in (as far as the flow lets them)
    bool send_held();      // true when held bytes were there to send
    ModemLines modem_inputs() const;
    bool note_modem(const ModemLines& now);  // true when a line changed
    uint8_t modem_status() const { return m_msr_deltas | m_msr_lines; }
    void write_fifo_control(uint8_t value);
    void push_format();
    void push_control();
    void update_irq();
    std::string register_name(uint16_t reg, bool write) const;
    void trace(const char* direction, uint16_t reg, uint8_t value) {
        if (m_trace.on()) trace_line(direction, reg, value);
    }
    void trace_line(const char* direction, uint16_t reg, uint8_t value);

    IoBus& m_bus;
    IrqLine m_irq;
    Pacing& m_pacing;
    ReceiveFlow& m_flow;
    Line& m_line;
    uint16_t m_base;

    Ring m_rx;
    Ring m_tx;  // bytes written while the line could not take them
    uint8_t m_rbr = 0;
    uint8_t m_ier = 0;
    uint8_t m_iir = uart::kIirNone;
    uint8_t m_lcr = 0x03;                           // 8 data bits, no parity, 1 stop bit
    uint8_t m_mcr = uart::kMcrDtr | uart::kMcrRts;  // as the BBS left the line: up
    uint8_t m_line_errors = 0;                      // LSR bits 1-4 until LSR is read
    uint8_t m_msr_deltas = 0;
    uint8_t m_scr = 0;
    uint8_t m_dll = 1;  // 115200 baud
    uint8_t m_dlm = 0;
    bool m_fifo_enabled = false;
    size_t m_trigger = 1;
    bool m_thre_pending = false;  // the transmit-empty interrupt, until IIR reports it or THR is written
    bool m_irq_level = false;
    // Bytes wait in the line until the program first writes a register or
    // reads LSR or IIR: a driver's presence test reads RBR before anything
    // else, and what a caller typed ahead must not be read away by it.
    bool m_set_up = false;
    bool m_sent_since_status = false;  // THR written since LSR was last read
    ModemLines m_modem;
    uint8_t m_msr_lines = 0;  // MSR's upper half, from m_modem
    // The line may hold bytes the FIFO had no room for (false while the flow
    // holds them back: it tells the UART when there is room).
    bool m_line_input = true;

    // What the line was last told; nothing is pushed until it changes.
    bool m_format_pushed = false;
    unsigned m_pushed_baud = 0;
    uint8_t m_pushed_lcr = 0;
    bool m_pushed_dtr = true;
    bool m_pushed_rts = true;

    TraceLog m_trace;
};

// Puts a UART on the machine (owned by it) at base with the given IRQ,
// talking to line; tracing follows QUILLO_TRACE.
Uart& attach_uart(Machine& machine, uint16_t base, int irq, Line& line);

}  // namespace pc
