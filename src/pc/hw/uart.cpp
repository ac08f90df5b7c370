#include "pc/hw/uart.h"

#include <cstdio>
#include <memory>

#include "pc/machine.h"

namespace pc {

using namespace uart;

namespace {
constexpr size_t kTriggerLevels[4] = {1, 4, 8, 14};
constexpr uint8_t kLineErrorBits = 0x1E;  // overrun, parity, framing, break
}  // namespace

Uart::Uart(IoBus& bus, IrqLine irq, Pacing& pacing, ReceiveFlow& flow, uint16_t base, Line& line)
    : m_bus(bus), m_irq(irq), m_pacing(pacing), m_flow(flow), m_line(line), m_base(base) {
    note_modem(line.modem());
    m_msr_deltas = 0;  // what the line was at power-on is no change
    attach_registers();
    m_line.set_listener(this);
    update_irq();
}

Uart::~Uart() {
    m_flow.forget(this);
    m_line.set_listener(nullptr);
    m_bus.detach(m_base, kRegisterCount);
    if (m_irq_level) m_irq.set(false);
}

// Each register's port calls its own access below directly; read_port and
// write_port (the device interface) go to the same ones.
template <uint16_t Reg>
void Uart::attach_register() {
    m_bus.attach_port(
        static_cast<uint16_t>(m_base + Reg),
        PortHandlers{
            [](void* uart, uint16_t) { return static_cast<Uart*>(uart)->read_at<Reg>(); },
            [](void* uart, uint16_t, uint8_t value) { static_cast<Uart*>(uart)->write_at<Reg>(value); },
            this});
}

void Uart::attach_registers() {
    attach_register<kData>();
    attach_register<kIer>();
    attach_register<kIir>();
    attach_register<kLcr>();
    attach_register<kMcr>();
    attach_register<kLsr>();
    attach_register<kMsr>();
    attach_register<kScr>();
}

uint8_t Uart::read_port(uint16_t port) {
    switch (port - m_base) {
        case kData: return read_at<kData>();
        case kIer: return read_at<kIer>();
        case kIir: return read_at<kIir>();
        case kLcr: return read_at<kLcr>();
        case kMcr: return read_at<kMcr>();
        case kLsr: return read_at<kLsr>();
        case kMsr: return read_at<kMsr>();
        default: return read_at<kScr>();
    }
}

void Uart::write_port(uint16_t port, uint8_t value) {
    switch (port - m_base) {
        case kData: return write_at<kData>(value);
        case kIer: return write_at<kIer>(value);
        case kFcr: return write_at<kFcr>(value);
        case kLcr: return write_at<kLcr>(value);
        case kMcr: return write_at<kMcr>(value);
        case kLsr: return write_at<kLsr>(value);
        case kMsr: return write_at<kMsr>(value);
        default: return write_at<kScr>(value);
    }
}

// A sender's status reads and its byte, as a driver makes them for every
// byte it sends, are answered from the UART's state when nothing is held,
// traced or changed: each the same as the full access below would do, in a
// few instructions and without a call (so no registers to save either).
template <uint16_t Reg>
uint8_t Uart::read_at() {
    if constexpr (Reg == kMsr) {
        // CTS up and no change to report: nothing to clear, no empty poll.
        if (!m_trace.on() && m_msr_deltas == 0 && (m_msr_lines & kMsrCts)) return m_msr_lines;
    }
    if constexpr (Reg == kLsr) {
        // Nothing for refresh() to take or send, no error bits to clear, and
        // a byte written or one waiting since the last look: no empty poll.
        if (!m_trace.on() && !loopback() && !m_line_input && m_tx.count == 0 && m_line_errors == 0 &&
            (m_sent_since_status || m_rx.count > 0)) {
            m_set_up = true;
            m_sent_since_status = false;
            return static_cast<uint8_t>(kLsrThrEmpty | kLsrTransmitterEmpty |
                                        (m_rx.count > 0 ? kLsrDataReady : 0));
        }
    }
    return read_in_full<Reg>();
}

template <uint16_t Reg>
void Uart::write_at(uint8_t value) {
    if constexpr (Reg == kData) {
        // The common send: THR already reported empty, the line takes the
        // byte at once and has room for more.
        if (!m_trace.on() && !dlab() && !loopback() && m_tx.count == 0 && m_modem.cts && m_thre_pending) {
            m_set_up = true;
            m_sent_since_status = true;
            m_pacing.activity();
            if (m_line.send(value) == 0) [[unlikely]]
                look_at_line_after_send();
            return;
        }
    }
    write_in_full<Reg>(value);
}

template <uint16_t Reg>
[[gnu::noinline]] uint8_t Uart::read_in_full() {
    // The program's first look at the status (a driver's open) is when bytes
    // the line held start to come in.
    if constexpr (Reg == kLsr || Reg == kIir) m_set_up = true;
    if constexpr (Reg == kData || Reg == kLsr || Reg == kIir) refresh();
    uint8_t value = read_register(Reg);
    trace("r", Reg, value);
    pace_read(Reg, value);
    return value;
}

template <uint16_t Reg>
[[gnu::noinline]] void Uart::write_in_full(uint8_t value) {
    trace("w", Reg, value);
    m_set_up = true;
    if (Reg == kData && !dlab()) {
        transmit(value);
        m_sent_since_status = true;
    } else {
        write_register(Reg, value);
    }
    m_pacing.activity();
}

// A program spinning on the status registers with nothing to do sleeps until
// the host has something: LSR read again and again with no data and nothing
// sent in between, or MSR with a line that cannot take more. The LSR read of
// a sender before each byte is not waiting for anything, and other status
// reads (a carrier check while waiting for a key) say nothing either way;
// reading RBR is activity, and each byte it takes from the FIFO is work
// handed to the program (Pacing::input_taken).
inline void Uart::pace_read(uint16_t reg, uint8_t value) {
    switch (reg) {
        case kLsr:
            if (!(value & kLsrDataReady) && !m_sent_since_status) m_pacing.empty_poll();
            m_sent_since_status = false;
            break;
        case kMsr:
            if (!(value & kMsrCts)) m_pacing.empty_poll();
            break;
        case kData: m_pacing.activity(); break;
        default: break;
    }
}

inline uint8_t Uart::read_register(uint16_t reg) {
    switch (reg) {
        case kData:
            if (dlab()) return m_dll;
            if (m_rx.count > 0) {
                m_rbr = m_rx.pop();
                if (m_flow.in_handler()) m_flow.handed();  // into the program's receive buffer
                m_pacing.input_taken();
                if (m_line_input) fill_receiver();  // the line may have more for the room made
                update_irq();
            }
            return m_rbr;  // an empty receiver reads the last byte again
        case kIer: return dlab() ? m_dlm : m_ier;
        case kIir: {
            uint8_t value = m_iir;
            // Reading IIR is what acknowledges a transmit-empty interrupt.
            if ((value & 0x0F) == kIirTransmitEmpty) {
                m_thre_pending = false;
                update_irq();
            }
            return value;
        }
        case kLcr: return m_lcr;
        case kMcr: return m_mcr;
        case kLsr: {
            uint8_t value = m_line_errors;
            if (m_rx.count > 0) value |= kLsrDataReady;
            if (m_tx.count == 0) value |= kLsrThrEmpty | kLsrTransmitterEmpty;
            if (m_line_errors) {  // reading LSR clears the error bits
                m_line_errors = 0;
                update_irq();
            }
            return value;
        }
        case kMsr: {
            // The line announces every change of its modem lines.
            uint8_t value = modem_status();
            if (m_msr_deltas) {  // reading MSR clears the deltas
                m_msr_deltas = 0;
                update_irq();
            }
            return value;
        }
        case kScr: return m_scr;
        default: return 0xFF;
    }
}

void Uart::write_register(uint16_t reg, uint8_t value) {
    switch (reg) {
        case kData:
            if (dlab())
                m_dll = value;
            else
                transmit(value);
            break;
        case kIer:
            if (dlab()) {
                m_dlm = value;
                break;
            }
            // Enabling the transmit-empty interrupt while THR is empty asks
            // for one at once, as the 16550 does.
            if ((value & kIerTransmitEmpty) && !(m_ier & kIerTransmitEmpty) && m_tx.count == 0)
                m_thre_pending = true;
            m_ier = value & 0x0F;
            update_irq();
            break;
        case kFcr: write_fifo_control(value); break;
        case kLcr:
            m_lcr = value;
            // The divisor is set with DLAB up and takes effect when it drops,
            // so the line never runs at a half-written rate.
            if (!dlab()) push_format();
            break;
        case kMcr: {
            bool was_loopback = loopback();
            m_mcr = value & 0x1F;
            if (!loopback()) push_control();
            note_modem(modem_inputs());
            if (was_loopback && !loopback()) take_from_line();
            update_irq();
            break;
        }
        case kScr: m_scr = value; break;
        default: break;  // LSR and MSR are read-only
    }
}

void Uart::transmit(uint8_t byte) {
    if (loopback()) {
        if (m_rx.count < fifo_capacity())
            m_rx.push(byte);
        else
            m_line_errors |= kLsrOverrun;
        m_thre_pending = true;
    } else if (m_tx.count == 0 && m_modem.cts) {
        // The common send: written, shifted out, THR empty again. A line
        // that is full now says so, and CTS drops.
        const bool changed = m_line.send(byte) == 0 && note_modem(m_line.modem());
        if (m_thre_pending && !changed) return;
        m_thre_pending = true;
    } else if (m_tx.count < fifo_capacity()) {
        m_tx.push(byte);
        m_thre_pending = false;
    } else if (!m_fifo_enabled) {
        m_tx.clear();  // a full THR is overwritten, as on the 8250
        m_tx.push(byte);
    }
    update_irq();
}

void Uart::line_changed() {
    m_line_input = true;
    take_from_line();
}

bool Uart::take_held_input() {
    m_line_input = true;
    if (!fill_receiver()) return false;
    update_irq();
    return true;
}

void Uart::look_at_line_after_send() {
    if (note_modem(m_line.modem())) update_irq();
}

void Uart::take_from_line() {
    if (!loopback()) {
        fill_receiver();
        note_modem(modem_inputs());
        send_held();
    }
    update_irq();
}

// What the line holds back, as far as RBR, LSR and IIR show it: bytes the
// FIFO had no room for (or that waited for the program's first touch), and
// held output once the line takes it. Both are flags here when there is none.
inline void Uart::refresh() {
    if ((!m_line_input && m_tx.count == 0) || loopback()) return;
    if (!fill_receiver() && !send_held()) return;
    update_irq();
}

bool Uart::fill_receiver() {
    if (loopback() || !m_line_input || !m_set_up) return false;
    size_t room = fifo_capacity() - m_rx.count;
    if (room == 0) return false;
    // What the program's handlers may still be handed, less what waits here
    // for them already.
    const size_t flow_room = m_flow.room() > m_rx.count ? m_flow.room() - m_rx.count : 0;
    const bool flow_bound = flow_room < room;
    if (flow_bound) room = flow_room;
    uint8_t bytes[kFifoSize];
    size_t got = room > 0 ? m_line.receive(bytes, room) : 0;
    for (size_t i = 0; i < got; ++i) m_rx.push(bytes[i]);
    m_line_input = m_line.has_input();
    if (m_line_input && flow_bound) {
        // The rest waits in the line until the program has taken enough.
        m_line_input = false;
        m_flow.hold(this);
    }
    return got > 0;
}

bool Uart::send_held() {
    if (m_tx.count == 0) return false;
    note_modem(m_line.modem());
    while (m_tx.count > 0 && m_modem.cts)
        if (m_line.send(m_tx.pop()) == 0) note_modem(m_line.modem());
    if (m_tx.count == 0) m_thre_pending = true;
    return true;
}

ModemLines Uart::modem_inputs() const {
    if (!loopback()) return m_line.modem();
    // Loopback: the outputs come back as the inputs.
    ModemLines looped;
    looped.cts = (m_mcr & kMcrRts) != 0;
    looped.dsr = (m_mcr & kMcrDtr) != 0;
    looped.ri = (m_mcr & kMcrOut1) != 0;
    looped.dcd = (m_mcr & kMcrOut2) != 0;
    return looped;
}

bool Uart::note_modem(const ModemLines& now) {
    if (now.cts == m_modem.cts && now.dsr == m_modem.dsr && now.ri == m_modem.ri && now.dcd == m_modem.dcd)
        return false;
    if (now.cts != m_modem.cts) m_msr_deltas |= kMsrDeltaCts;
    if (now.dsr != m_modem.dsr) m_msr_deltas |= kMsrDeltaDsr;
    if (m_modem.ri && !now.ri) m_msr_deltas |= kMsrTrailingRi;
    if (now.dcd != m_modem.dcd) m_msr_deltas |= kMsrDeltaDcd;
    m_modem = now;
    m_msr_lines = static_cast<uint8_t>((now.cts ? kMsrCts : 0) | (now.dsr ? kMsrDsr : 0) |
                                       (now.ri ? kMsrRi : 0) | (now.dcd ? kMsrDcd : 0));
    return true;
}

void Uart::write_fifo_control(uint8_t value) {
    bool enable = (value & kFcrEnable) != 0;
    bool had_held = m_tx.count > 0;
    if (enable != m_fifo_enabled) {
        // Switching the FIFOs empties them, except that bytes taken from the
        // line and not yet read stay when the FIFOs go on: a driver's open
        // (LSR read, then FCR) must not throw away what was typed ahead.
        if (!enable) m_rx.clear();
        m_tx.clear();
        m_fifo_enabled = enable;
    }
    if (enable) {
        if (value & kFcrClearReceive) m_rx.clear();
        if (value & kFcrClearTransmit) m_tx.clear();
        m_trigger = kTriggerLevels[value >> 6];
    }
    if (had_held && m_tx.count == 0) m_thre_pending = true;
    take_from_line();
}

void Uart::push_format() {
    unsigned divisor = static_cast<unsigned>(m_dlm) << 8 | m_dll;
    if (divisor == 0) return;  // no rate at all; keep the last one
    unsigned baud = kBaseBaud / divisor;
    auto format = static_cast<uint8_t>(m_lcr & ~kLcrDlab);
    if (m_format_pushed && baud == m_pushed_baud && format == m_pushed_lcr) return;
    m_format_pushed = true;
    m_pushed_baud = baud;
    m_pushed_lcr = format;
    m_line.set_format(baud, format);
}

void Uart::push_control() {
    bool dtr = (m_mcr & kMcrDtr) != 0;
    bool rts = (m_mcr & kMcrRts) != 0;
    if (dtr == m_pushed_dtr && rts == m_pushed_rts) return;
    m_pushed_dtr = dtr;
    m_pushed_rts = rts;
    m_line.set_control(dtr, rts);
}

void Uart::update_irq() {
    uint8_t source = kIirNone;
    if ((m_ier & kIerLineStatus) && (m_line_errors & kLineErrorBits))
        source = kIirLineStatus;
    else if ((m_ier & kIerReceived) && m_rx.count > 0)
        // Below the trigger level the FIFO reports the bytes as a character
        // timeout: no more are coming for now, since the line has none.
        source = (m_fifo_enabled && m_rx.count < m_trigger) ? kIirCharacterTimeout : kIirReceived;
    else if ((m_ier & kIerTransmitEmpty) && m_thre_pending && m_tx.count == 0)
        source = kIirTransmitEmpty;
    else if ((m_ier & kIerModemStatus) && m_msr_deltas)
        source = kIirModemStatus;
    m_iir = static_cast<uint8_t>(source | (m_fifo_enabled ? kIirFifosOn : 0));

    // On a PC, OUT2 gates the UART's interrupt onto the bus; in loopback the
    // OUT2 pin is held inactive, so nothing reaches the PIC.
    bool level = source != kIirNone && (m_mcr & kMcrOut2) && !loopback();
    if (level == m_irq_level) return;
    // Only changes are driven, so a second UART on the same IRQ with OUT2
    // off does not pull down a request this one never made. Two UARTs that
    // both drive one IRQ share a single wire, as on the ISA bus (COM1 and
    // COM3 on IRQ 4): the level is the last one driven, so one UART dropping
    // its request takes the other's pending one away with it, and that
    // interrupt is lost until the other UART's state changes again.
    m_irq_level = level;
    m_irq.set(level);
    if (m_trace.on()) {
        char text[64];
        std::snprintf(text, sizeof text, "uart %03X IRQ%d %s (IIR %02X)", m_base, m_irq.number(),
                      level ? "raised" : "lowered", m_iir);
        m_trace.line(text);
    }
}

std::string Uart::register_name(uint16_t reg, bool write) const {
    switch (reg) {
        case kData: return dlab() ? "DLL" : (write ? "THR" : "RBR");
        case kIer: return dlab() ? "DLM" : "IER";
        case kIir: return write ? "FCR" : "IIR";
        case kLcr: return "LCR";
        case kMcr: return "MCR";
        case kLsr: return "LSR";
        case kMsr: return "MSR";
        default: return "SCR";
    }
}

void Uart::trace_line(const char* direction, uint16_t reg, uint8_t value) {
    char text[64];
    std::snprintf(text, sizeof text, "uart %03X %s %s %02X", m_base, direction,
                  register_name(reg, direction[0] == 'w').c_str(), value);
    m_trace.line(text);
}

Uart& attach_uart(Machine& machine, uint16_t base, int irq, Line& line) {
    Uart& uart = machine.add_device(std::make_unique<Uart>(
        machine.io(), IrqLine(machine.pic(), irq), machine.pacing(), machine.receive_flow(), base, line));
    uart.set_trace(trace_stream("uart"));
    return uart;
}

}  // namespace pc
