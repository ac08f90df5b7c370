/*
 * Holds a terminal device in raw mode and gives it back as it was. open() saves the mode, switches
 * to raw and finds out whether the device has modem lines; refresh() and set_control() do nothing
 * if it has none. set_format() builds each new mode on m_current, the last one the device took,
 * and the destructor restores m_original. The descriptor itself is not closed here.
 */
#include "host/lines/tty_port.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "host/descriptors.h"
#include "host/signals.h"

namespace host {

namespace {

struct Rate {
    unsigned baud;
    speed_t speed;
};
constexpr Rate kRates[] = {{50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
                           {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
                           {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
                           {57600, B57600}, {115200, B115200}};

}  // namespace

// Distance is the logarithm of the ratio, so 14000 gives 19200 (factor 1.37) and not 9600 (1.46),
// though 9600 is nearer by subtraction. Zero is taken as 1 and gives 50; anything above the table
// gives 115200.
speed_t nearest_speed(unsigned baud) {
    const Rate* best = &kRates[0];
    double best_distance = std::numeric_limits<double>::infinity();
    for (const Rate& rate : kRates) {
        double distance = std::fabs(std::log(static_cast<double>(rate.baud) / std::max(baud, 1u)));
        if (distance < best_distance) {
            best_distance = distance;
            best = &rate;
        }
    }
    return best->speed;
}

void apply_line_control(unsigned baud, uint8_t line_control, termios* mode) {
    static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    // Cleared first, so that nothing of the previous format is left in the new one.
    mode->c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    mode->c_cflag |= kSizes[line_control & 0x03];
    if (line_control & 0x04) mode->c_cflag |= CSTOPB;
    // Without the enable bit the even and stick bits are ignored. With 8 data bits, 0Bh is odd,
    // 1Bh even, 2Bh mark and 3Bh space.
    if (line_control & 0x08) {
        mode->c_cflag |= PARENB;
        if (!(line_control & 0x10)) mode->c_cflag |= PARODD;
        if (line_control & 0x20) mode->c_cflag |= CMSPAR;  // stick parity: mark or space
    }
    speed_t speed = nearest_speed(baud);
    cfsetispeed(mode, speed);
    cfsetospeed(mode, speed);
}

std::unique_ptr<TtyPort> TtyPort::open(int fd, std::string* error) {
    termios original{};
    if (tcgetattr(fd, &original) != 0) {
        *error = errno == ENOTTY ? "not a terminal device" : error_text(errno);
        return nullptr;
    }
    // Built before the mode changes, so the emergency entry already exists when raw mode starts.
    // If setting raw mode fails, the port's destructor puts the original back.
    std::unique_ptr<TtyPort> port(new TtyPort(fd, original));
    termios raw = original;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                          IXOFF | IXANY | IMAXBEL | IUCLC);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    // CLOCAL: carrier is read from the modem lines, not left to the kernel,
    // which would otherwise make reads fail or block while DCD is low.
    raw.c_cflag |= CS8 | CREAD | CLOCAL;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        *error = "cannot set raw mode: " + error_text(errno);
        return nullptr;
    }
    port->m_current = raw;
    int status = 0;
    port->m_has_modem_lines = ioctl(fd, TIOCMGET, &status) == 0;
    port->m_status = status;
    return port;
}

TtyPort::TtyPort(int fd, const termios& original) : m_fd(fd), m_original(original), m_current(original) {
    m_emergency_slot = remember_for_emergency(fd, &m_original, -1);
}

// The emergency entry is dropped last, so it covers the device until the original mode is back.
TtyPort::~TtyPort() {
    if (m_break) ioctl(m_fd, TIOCCBRK);
    tcsetattr(m_fd, TCSANOW, &m_original);
    forget_emergency_restore(m_emergency_slot);
}

void TtyPort::refresh() {
    if (!m_has_modem_lines) return;
    int status = 0;
    // A failed read keeps the last known state.
    if (ioctl(m_fd, TIOCMGET, &status) == 0) m_status = status;
}

void TtyPort::set_control(bool dtr, bool rts) {
    if (!m_has_modem_lines) return;
    // Each line lands in exactly one of the two masks: DTR on and RTS off raises DTR and lowers
    // RTS. Other modem bits are not touched.
    int raise_bits = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int lower_bits = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (raise_bits) ioctl(m_fd, TIOCMBIS, &raise_bits);
    if (lower_bits) ioctl(m_fd, TIOCMBIC, &lower_bits);
    refresh();
}

void TtyPort::set_format(unsigned baud, uint8_t line_control) {
    termios mode = m_current;
    apply_line_control(baud, line_control, &mode);
    if (tcsetattr(m_fd, TCSANOW, &mode) == 0) m_current = mode;
    bool want_break = (line_control & 0x40) != 0;
    // Break is switched only when it changes, and m_break follows only if the device obeyed, so a
    // failed switch is tried again on the next call.
    if (want_break != m_break && ioctl(m_fd, want_break ? TIOCSBRK : TIOCCBRK) == 0) m_break = want_break;
}

}  // namespace host
