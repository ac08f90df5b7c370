/*
 * Turns the text of each COM port option into a line that carries the caller, attached to an
 * emulated UART at a base and IRQ. Wirings are first parsed into a list and checked against each
 * other; then each one is opened, handed to the host, which keeps it, and given its UART. A second
 * way in opens a line on a descriptor the door names while it runs, leaving the UART to whoever
 * asked. Two queries read the same option text before any port is opened, to learn whether the
 * caller sits on standard input and output or shares standard error.
 */
#include "host/com_wiring.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "host/descriptors.h"
#include "host/lines/open_line.h"
#include "host/signals.h"
#include "pc/hw/uart.h"

namespace host {

namespace {

std::string option_name(int number) {
    return "--com" + std::to_string(number);
}

// Splits "WIRING@BASE,IRQ". An '@' without a comma after it is part of the
// wiring (a device path may have one).
void split_place(const std::string& value, std::string* line, std::string* place) {
    // "stdio@3E8,5" gives "stdio" and "3E8,5", while "/dev/a@b" stays whole with an empty place.
    size_t at = value.rfind('@');
    if (at == std::string::npos || value.find(',', at) == std::string::npos) {
        *line = value;
        place->clear();
        return;
    }
    *line = value.substr(0, at);
    *place = value.substr(at + 1);
}

// Needs a comma in the text, which split_place guarantees for a place that isn't empty. "3E8h,5"
// loses its h and gives base 3E8h and IRQ 5. The limit of four hex digits keeps the conversion
// from throwing and the value within 16 bits.
bool parse_place(const std::string& text, pc::ComPlace* place) {
    size_t comma = text.find(',');
    std::string base = text.substr(0, comma);
    std::string irq = text.substr(comma + 1);
    if (!base.empty() && (base.back() == 'h' || base.back() == 'H')) base.pop_back();
    if (base.empty() || base.size() > 4 ||
        base.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    if (irq.size() != 1 || irq[0] < '2' || irq[0] > '7') return false;
    place->base = static_cast<uint16_t>(std::stoul(base, nullptr, 16));
    place->irq = irq[0] - '0';
    return true;
}

}  // namespace

// The number must be 1 to 4, since it indexes the table of places. Base and IRQ are written only
// on success, but number and line earlier, so the port is usable only when this returns true.
bool parse_com_port(int number, const std::string& value, ComWiring* port, std::string* error) {
    std::string place_text;
    port->number = number;
    split_place(value, &port->line, &place_text);
    pc::ComPlace place = pc::kComPlaces[number - 1];
    if (!place_text.empty()) {
        std::string prefix = option_name(number) + " " + value + ": ";
        if (number <= 2) {
            *error = prefix + "COM" + std::to_string(number) + " has its fixed place (" +
                     (number == 1 ? "3F8h, IRQ 4" : "2F8h, IRQ 3") + "); only COM3 and COM4 take @BASE,IRQ";
            return false;
        }
        if (!parse_place(place_text, &place)) {
            *error = prefix + "@BASE,IRQ wants a hexadecimal base and an IRQ from 2 to 7, as in @3E8,5";
            return false;
        }
        // FFF8h is the last multiple of 8 that a 16-bit base can hold.
        if (place.base % 8 != 0 || place.base < 0x100 || place.base > 0xFFF8) {
            *error = prefix + "the base must be a multiple of 8 from 100h up, as 3E8h or 2E8h";
            return false;
        }
    }
    // Reached by a value such as "@3E8,5", whose place is good but which names no wiring.
    if (port->line.empty()) {
        *error = option_name(number) + " wants a wiring, as in " + option_name(number) + " stdio";
        return false;
    }
    port->base = place.base;
    port->irq = place.irq;
    return true;
}

bool stdio_is_wired(const Options& options) {
    for (const std::string& wiring : options.com) {
        std::string line, place;
        split_place(wiring, &line, &place);
        if (line == "stdio") return true;
    }
    return false;
}

bool standard_error_is_callers_line(const Options& options) {
    for (const std::string& wiring : options.com) {
        std::string line, place;
        split_place(wiring, &line, &place);
        if (line == "stdio" &&
            (same_channel(STDERR_FILENO, STDIN_FILENO) || same_channel(STDERR_FILENO, STDOUT_FILENO)))
            return true;
        long fd = 0;
        char* end = nullptr;
        // A bare "fd:" is kept out by the length test: strtol would give 0 with the end at the
        // terminator, and it would pass for descriptor 0. For wirings of other kinds the end stays
        // null, so the 0 set above is never compared.
        if (line.rfind("fd:", 0) == 0 && line.size() > 3) fd = std::strtol(line.c_str() + 3, &end, 10);
        if (end && *end == '\0' && fd >= 0 && fd <= INT_MAX &&
            same_channel(STDERR_FILENO, static_cast<int>(fd)))
            return true;
    }
    return false;
}

namespace {
// What every line of the options speaks: telnet and the character set.
bool line_options_of(const Options& options, LineOptions* line_options, std::string* error) {
    if (!parse_telnet_mode(options.telnet, &line_options->telnet)) {
        *error = "--telnet wants on, off or auto (got '" + options.telnet + "')";
        return false;
    }
    if (!parse_charset(options.charset, &line_options->charset)) {
        *error = "--charset wants cp437, utf8, utf8-in or auto (got '" + options.charset + "')";
        return false;
    }
    return true;
}

// A caller's line the host serves from now on; what the line learns for the
// sysop (the character set it found, what it dropped) goes to the log.
StreamLine& serve_line(RealHost& host, std::unique_ptr<StreamLine> line) {
    line->set_sysop_note([&host](const std::string& note) { host.report().log(note); });
    // The reference is taken before the pointer is moved away; the line itself stays where it is,
    // now owned by the host.
    StreamLine& served = *line;
    host.add_part(std::move(line));
    return served;
}
}  // namespace

bool wire_com_ports(pc::Machine& machine, RealHost& host, const Options& options, std::string* error) {
    LineOptions line_options;
    if (!line_options_of(options, &line_options, error)) return false;
    // Everything is checked before anything is opened.
    std::vector<ComWiring> ports;
    for (int number = 1; number <= 4; ++number) {
        const std::string& value = options.com[static_cast<size_t>(number - 1)];
        // A skipped port leaves a gap, so the list's positions don't match COM numbers; later
        // steps go by the number stored in each entry.
        if (value.empty()) continue;
        ComWiring port;
        if (!parse_com_port(number, value, &port, error)) return false;
        for (const ComWiring& other : ports) {
            // Two ranges overlap when each begins before the other ends: COM3 placed at 3F8h is
            // refused beside COM1. Looking only at earlier ports still compares each pair once.
            if (port.base < other.base + pc::uart::kRegisterCount &&
                other.base < port.base + pc::uart::kRegisterCount) {
                *error = option_name(number) + " " + value + ": its ports overlap COM" +
                         std::to_string(other.number) + "'s";
                return false;
            }
            if (port.line == "stdio" && other.line == "stdio") {
                *error = "standard input and output can be wired to one COM port only";
                return false;
            }
        }
        ports.push_back(port);
    }
    if (ports.empty()) return true;

    host.set_caller_wired(true);
    line_options.clock = &host.steady_clock();
    for (const ComWiring& port : ports) {
        const std::string& value = options.com[static_cast<size_t>(port.number - 1)];
        auto listening = [&](const std::string& where) {
            host.report().note("waiting for a caller on " + where);
        };
        std::string why;
        // The option is in seconds and the call takes milliseconds: 30 becomes 30000.
        std::unique_ptr<StreamLine> line =
            open_line(port.line, line_options, listening, &why, options.listen_timeout_seconds * 1000);
        if (!line) {
            *error = option_name(port.number);
            error->append(" ").append(value).append(": ").append(why);
            return false;
        }
        pc::Uart& uart = attach_uart(machine, port.base, port.irq, serve_line(host, std::move(line)));
        if (port.number >= 3) host.watch_com_irq(port.number, uart);  // COM3 and COM4 have no fixed IRQ
    }
    return true;
}

// The host owns the returned line, so the caller must not delete it. Unlike at start-up, the host
// is told of a wired caller only once the line has opened; a failure returns null with the reason
// in error.
pc::Line* open_com_descriptor(RealHost& host, const Options& options, int number, int fd,
                              std::string* error) {
    LineOptions line_options;
    if (!line_options_of(options, &line_options, error)) return nullptr;
    line_options.clock = &host.steady_clock();
    std::string why;
    std::unique_ptr<StreamLine> line = open_fd_line(fd, line_options, &why);
    if (!line) {
        *error = "COM" + std::to_string(number) + " on descriptor " + std::to_string(fd) + ": " + why;
        return nullptr;
    }
    host.set_caller_wired(true);
    return &serve_line(host, std::move(line));
}

}  // namespace host
