/*
 * Carries one connection between telnet on the wire and plain bytes for the door, with libtelnet
 * running the protocol. Both directions pass through its event callback: receive() feeds in wire
 * bytes and on_event() hands the data to deliver(), while whatever send(), start() or a reply
 * produces comes back as a send event and goes to m_wire. The character-set question is open for
 * as long as m_charset_heard holds a function; several kinds of answer can close it, through
 * hear_charset(). A protocol error sets m_failed, and from then on receive() and send() do
 * nothing.
 */
#include "host/lines/telnet_layer.h"

#include <arpa/inet.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace host {

namespace {

// What the door's side will do (us) and let the client do (him).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The same, and what finds out the client's character set.
constexpr unsigned char kCharset = 42;  // RFC 2066
// CHARSET is offered from our side and TTYPE is wanted from the client's, so their WILL and DO
// stand in opposite columns. The -1 entry ends the table for libtelnet.
const telnet_telopt_t kOptionsWithCharset[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {kCharset, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};

// CHARSET subnegotiation commands.
constexpr char kCharsetRequest = 1;
constexpr char kCharsetAccepted = 2;
constexpr char kCharsetRejected = 3;
// After REQUEST, the first byte is the separator of the names that follow.
constexpr char kCharsetOffer[] = {
    kCharsetRequest, ';', 'U', 'T', 'F', '-', '8', ';', 'C', 'P', '4', '3', '7'};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool names_utf8(const std::string& name) {
    std::string folded = lower(name);
    return folded == "utf-8" || folded == "utf8";
}

// Terminal programs that show code page 437 whatever they are told.
bool cp437_terminal(const char* name) {
    // A null name counts as empty and matches nothing. Only the start is compared, so "SyncTERM"
    // with anything after it still matches, while plain "ansi" does not.
    std::string folded = lower(name ? name : "");
    return folded.rfind("syncterm", 0) == 0 || folded.rfind("netrunner", 0) == 0 ||
           folded.rfind("ansi-bbs", 0) == 0;
}

}  // namespace

bool parse_telnet_mode(const std::string& text, TelnetMode* mode) {
    if (text == "on")
        *mode = TelnetMode::kOn;
    else if (text == "off")
        *mode = TelnetMode::kOff;
    else if (text == "auto")
        *mode = TelnetMode::kAuto;
    else
        return false;
    return true;
}

bool peer_is_local(const void* address, size_t length) {
    sockaddr_storage peer{};
    // The copy gives an aligned, zero-filled address whatever the caller passed. An address too
    // short to hold a family leaves it zero, which falls through to the local case below.
    std::memcpy(&peer, address, std::min(length, sizeof peer));
    if (peer.ss_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &peer, sizeof v4);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &peer, sizeof v6);
        if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
    }
    return true;  // a local (Unix) socket
}

// The socket test comes before the mode is honoured, so even kOn gives false on a pipe or a
// terminal. With kAuto, a socket whose peer cannot be read also gives false.
bool telnet_wanted(TelnetMode mode, int fd) {
    struct stat info {};
    if (mode == TelnetMode::kOff || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    if (mode == TelnetMode::kOn) return true;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    return !peer_is_local(&peer, length);
}

// The option table is chosen from the member m_charset_heard, which works because it is declared
// before m_telnet and so is already set. libtelnet keeps this pointer for its callbacks, so the
// object must stay at one address.
TelnetLayer::TelnetLayer(std::function<void(const uint8_t*, size_t)> wire,
                         std::function<void(bool utf8)> charset_heard)
    : m_wire(std::move(wire)),
      m_charset_heard(std::move(charset_heard)),
      m_telnet(
          telnet_init(m_charset_heard ? kOptionsWithCharset : kOptions, &TelnetLayer::on_event, 0, this)) {
    if (!m_telnet) m_failed = true;
}

TelnetLayer::~TelnetLayer() {
    if (m_telnet) telnet_free(m_telnet);
}

// Each offer reaches m_wire from inside this call. The two character-set questions go last and
// only when someone listens for the answer.
void TelnetLayer::start() {
    if (!m_telnet) return;
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    if (m_charset_heard) {
        telnet_negotiate(m_telnet, TELNET_WILL, kCharset);
        telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    }
}

// libtelnet takes a refusal of an offer it made (DONT after our WILL) without
// an event, so that one answer is looked for in the bytes themselves.
void TelnetLayer::watch_for_charset_refusal(const uint8_t* bytes, size_t count) {
    // The state lives in a member because IAC, DONT and the option may arrive in separate reads.
    // For FF FE 2A it goes 0, 1, 2 and then reports the refusal; for FF FF 2A the second FF puts
    // it back to 0.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (m_refusal_state) {
            case 0: m_refusal_state = byte == TELNET_IAC ? 1 : 0; break;
            case 1: m_refusal_state = byte == TELNET_DONT ? 2 : 0; break;  // IAC IAC is data
            default:
                m_refusal_state = 0;
                if (byte == kCharset) {
                    hear_charset(false);
                    return;
                }
                break;
        }
    }
}

// Whichever answer comes first wins. The callback is moved out and the member emptied before the
// call, so an answer arriving from inside the callback, or later, finds nothing to call. The
// result is kept in m_heard_utf8 for later REQUESTs from the client.
void TelnetLayer::hear_charset(bool utf8) {
    if (!m_charset_heard) return;
    auto heard = std::move(m_charset_heard);
    m_charset_heard = nullptr;
    m_heard_utf8 = utf8;
    heard(utf8);
}

// ACCEPTED or REJECTED for our REQUEST; or the client's own REQUEST, which
// is answered from its list.
void TelnetLayer::on_charset_subnegotiation(const char* bytes, size_t size) {
    if (size == 0) return;
    std::string rest(bytes + 1, size - 1);
    switch (bytes[0]) {
        case kCharsetAccepted: hear_charset(names_utf8(rest)); break;
        case kCharsetRejected: hear_charset(false); break;
        case kCharsetRequest: {
            if (rest.rfind("[TTABLE]", 0) == 0) rest.erase(0, 9);  // a version byte follows the tag
            bool utf8 = false;
            if (!rest.empty()) {
                // The client picks its own separator, the first byte of the list. For
                // ";UTF-8;CP437" the separator is ';', the first name runs from 1 to 6 and is
                // "UTF-8", and the loop stops there. An empty list leaves utf8 false and is
                // rejected.
                const char separator = rest[0];
                size_t start = 1;
                while (start <= rest.size() && !utf8) {
                    size_t end = rest.find(separator, start);
                    if (end == std::string::npos) end = rest.size();
                    utf8 = names_utf8(rest.substr(start, end - start));
                    start = end + 1;
                }
            }
            // Once the answer is in, only what it was can be accepted.
            utf8 = utf8 && (m_charset_heard || m_heard_utf8);
            if (utf8) {
                const char accepted[] = {kCharsetAccepted, 'U', 'T', 'F', '-', '8'};
                telnet_subnegotiation(m_telnet, kCharset, accepted, sizeof accepted);
            } else {
                const char rejected[] = {kCharsetRejected};
                telnet_subnegotiation(m_telnet, kCharset, rejected, sizeof rejected);
            }
            // Closes our own question too if it was still open; otherwise this does nothing.
            hear_charset(utf8);
            break;
        }
        default: break;
    }
}

void TelnetLayer::receive(const uint8_t* bytes, size_t count, std::deque<uint8_t>* door) {
    if (!m_telnet || m_failed) return;
    // Events carry only the layer's pointer, so deliver() finds the queue through m_door. It is
    // set just for the length of telnet_recv(), which runs the callbacks before it returns, so the
    // caller's queue is not held afterwards.
    m_door = door;
    // This only reads the bytes; libtelnet still gets all of them. Once the question is answered
    // the scan is no longer needed.
    if (m_charset_heard) watch_for_charset_refusal(bytes, count);
    telnet_recv(m_telnet, reinterpret_cast<const char*>(bytes), count);
    m_door = nullptr;
}

void TelnetLayer::send(const uint8_t* bytes, size_t count) {
    if (!m_telnet || m_failed || count == 0) return;
    // Outside binary mode a bare CR must be followed by NUL; CR LF stays as
    // it is. (A CR ending a batch is taken as bare.)
    if (m_binary_out) {
        telnet_send(m_telnet, reinterpret_cast<const char*>(bytes), count);
        return;
    }
    m_escaped.clear();
    // Copies up to and including each CR, then adds NUL unless LF follows. "a CR b" goes out as "a
    // CR NUL b", and "a CR LF" is unchanged. Doubling of FFh is left to telnet_send().
    size_t start = 0;
    while (start < count) {
        const void* cr = std::memchr(bytes + start, '\r', count - start);
        size_t end = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - bytes) + 1 : count;
        m_escaped.insert(m_escaped.end(), bytes + start, bytes + end);
        if (cr && (end == count || bytes[end] != '\n')) m_escaped.push_back('\0');
        start = end;
    }
    telnet_send(m_telnet, m_escaped.data(), m_escaped.size());
}

void TelnetLayer::deliver(const char* bytes, size_t count) {
    if (!m_door) return;
    for (size_t i = 0; i < count; ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        // m_after_cr outlives the call, so a CR at the end of one buffer still swallows the LF or
        // NUL that starts the next. It swallows one byte at most: CR LF LF gives the door CR LF.
        if (m_after_cr && (byte == '\0' || byte == '\n')) {
            m_after_cr = false;
            continue;
        }
        m_after_cr = byte == '\r';
        m_door->push_back(byte);
    }
}

void TelnetLayer::on_event(telnet_t*, telnet_event_t* event, void* self) {
    auto* layer = static_cast<TelnetLayer*>(self);
    switch (event->type) {
        case TELNET_EV_DATA: layer->deliver(event->data.buffer, event->data.size); break;
        case TELNET_EV_SEND:
            layer->m_wire(reinterpret_cast<const uint8_t*>(event->data.buffer), event->data.size);
            break;
        case TELNET_EV_DO:
            if (event->neg.telopt == TELNET_TELOPT_BINARY) layer->m_binary_out = true;
            // If another answer, such as the terminal type, has already settled the question, no
            // REQUEST is sent.
            if (event->neg.telopt == kCharset && layer->m_charset_heard)
                telnet_subnegotiation(layer->m_telnet, kCharset, kCharsetOffer, sizeof kCharsetOffer);
            break;
        case TELNET_EV_DONT:
            if (event->neg.telopt == TELNET_TELOPT_BINARY) layer->m_binary_out = false;
            if (event->neg.telopt == kCharset) layer->hear_charset(false);
            break;
        case TELNET_EV_WILL:
            if (event->neg.telopt == TELNET_TELOPT_TTYPE && layer->m_charset_heard)
                telnet_ttype_send(layer->m_telnet);
            break;
        case TELNET_EV_TTYPE:
            // A terminal name not on the list settles nothing; the question stays open for the
            // CHARSET answer.
            if (event->ttype.cmd == TELNET_TTYPE_IS && cp437_terminal(event->ttype.name))
                layer->hear_charset(false);
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event->sub.telopt == kCharset && layer->m_telnet)
                layer->on_charset_subnegotiation(event->sub.buffer, event->sub.size);
            break;
        case TELNET_EV_ERROR: layer->m_failed = true; break;
        default: break;  // commands (AYT, BRK...), warnings and the rest: nothing for the door
    }
}

}  // namespace host
