#include "host/lines/telnet_stage.h"

#include <libtelnet.h>

#include <cstring>
#include <string>

#include "host/lines/charset.h"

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

}  // namespace

TelnetStage::TelnetStage(bool ask_charset)
    : m_ask_charset(ask_charset),
      m_telnet(telnet_init(ask_charset ? kOptionsWithCharset : kOptions, &TelnetStage::on_event, 0, this)) {}

TelnetStage::~TelnetStage() {
    if (m_telnet) telnet_free(m_telnet);
}

void TelnetStage::start() {
    tell({LineNews::Kind::kTelnetStarted, {}, false});
    if (!m_telnet) {
        fail();
        return;
    }
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    if (m_ask_charset) {
        telnet_negotiate(m_telnet, TELNET_WILL, kCharset);
        telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    }
}

void TelnetStage::fail() {
    if (m_failed) return;
    m_failed = true;
    tell({LineNews::Kind::kLineBroken, {}, false});
}

void TelnetStage::hear(const LineNews& news) {
    if (news.kind != LineNews::Kind::kCharsetSettled) return;
    m_settled = true;
    m_settled_utf8 = news.utf8;
}

// libtelnet takes a refusal of an offer it made (DONT after our WILL, WONT
// after our DO) without an event, so those answers are looked for in the
// bytes themselves.
void TelnetStage::watch_for_refusals(Bytes bytes) {
    for (uint8_t byte : bytes) {
        const RefusalState after_byte = byte == TELNET_IAC ? RefusalState::kAfterIac : RefusalState::kData;
        switch (m_refusal_state) {
            case RefusalState::kData: m_refusal_state = after_byte; break;
            case RefusalState::kAfterIac:  // IAC IAC is data
                m_refusal_state = byte == TELNET_DONT   ? RefusalState::kAfterIacDont
                                  : byte == TELNET_WONT ? RefusalState::kAfterIacWont
                                                        : RefusalState::kData;
                break;
            case RefusalState::kAfterIacDont:
            case RefusalState::kAfterIacWont:
                if (m_refusal_state == RefusalState::kAfterIacDont && byte == kCharset &&
                    !m_charset_answered) {
                    m_charset_answered = true;
                    tell({LineNews::Kind::kCharsetRefused, {}, false});
                } else if (m_refusal_state == RefusalState::kAfterIacWont && byte == TELNET_TELOPT_TTYPE &&
                           !m_terminal_answered) {
                    m_terminal_answered = true;
                    tell({LineNews::Kind::kTerminalWontTell, {}, false});
                }
                m_refusal_state = after_byte;
                break;
        }
    }
}

// IAC and anything but a second IAC (which is data FFh) is a command.
void TelnetStage::watch_for_telnet(Bytes bytes) {
    for (uint8_t byte : bytes) {
        if (m_after_iac && byte != TELNET_IAC) {
            m_peer_spoke = true;
            tell({LineNews::Kind::kTelnetSpoken, {}, false});
            return;
        }
        m_after_iac = !m_after_iac && byte == TELNET_IAC;
    }
}

// ACCEPTED or REJECTED for our REQUEST; or the client's own REQUEST, which
// is answered from its list.
void TelnetStage::on_charset_subnegotiation(const char* bytes, size_t size) {
    if (size == 0) return;
    std::string rest(bytes + 1, size - 1);
    switch (bytes[0]) {
        case kCharsetAccepted:
            m_charset_answered = true;
            tell({LineNews::Kind::kCharsetNamed, rest, names_utf8(rest)});
            break;
        case kCharsetRejected:
            m_charset_answered = true;
            tell({LineNews::Kind::kCharsetRefused, {}, false});
            break;
        case kCharsetRequest: {
            if (rest.rfind("[TTABLE]", 0) == 0) rest.erase(0, 9);  // a version byte follows the tag
            bool utf8 = false;
            std::string first;
            if (!rest.empty()) {
                const char separator = rest[0];
                size_t start = 1;
                while (start <= rest.size() && !utf8) {
                    size_t end = rest.find(separator, start);
                    if (end == std::string::npos) end = rest.size();
                    std::string name = rest.substr(start, end - start);
                    if (first.empty()) first = name;
                    utf8 = names_utf8(name);
                    start = end + 1;
                }
            }
            // Once the answer is in, only what it was can be accepted.
            utf8 = utf8 && (!m_settled || m_settled_utf8);
            if (utf8) {
                const char accepted[] = {kCharsetAccepted, 'U', 'T', 'F', '-', '8'};
                telnet_subnegotiation(m_telnet, kCharset, accepted, sizeof accepted);
            } else {
                const char rejected[] = {kCharsetRejected};
                telnet_subnegotiation(m_telnet, kCharset, rejected, sizeof rejected);
            }
            // The client said what it has: UTF-8, or what it names first.
            m_charset_answered = true;
            tell({LineNews::Kind::kCharsetNamed, utf8 ? "UTF-8" : first, utf8});
            break;
        }
        default: break;
    }
}

void TelnetStage::receive(Bytes bytes) {
    if (!m_telnet || m_failed) return;
    if (!m_peer_spoke) watch_for_telnet(bytes);
    if (m_ask_charset && !(m_charset_answered && m_terminal_answered)) watch_for_refusals(bytes);
    telnet_recv(m_telnet, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void TelnetStage::send(Bytes bytes) {
    if (!m_telnet || m_failed || bytes.empty()) return;
    // Outside binary mode a bare CR must be followed by NUL; CR LF stays as
    // it is. (A CR ending a batch is taken as bare.)
    if (m_binary_out) {
        telnet_send(m_telnet, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    m_escaped.clear();
    const uint8_t* data = bytes.data();
    const size_t count = bytes.size();
    size_t start = 0;
    while (start < count) {
        const void* cr = std::memchr(data + start, '\r', count - start);
        size_t end = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - data) + 1 : count;
        m_escaped.insert(m_escaped.end(), data + start, data + end);
        if (cr && (end == count || data[end] != '\n')) m_escaped.push_back('\0');
        start = end;
    }
    telnet_send(m_telnet, m_escaped.data(), m_escaped.size());
}

void TelnetStage::deliver(const char* bytes, size_t count) {
    m_data.clear();
    for (size_t i = 0; i < count; ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        if (m_after_cr && (byte == '\0' || byte == '\n')) {
            m_after_cr = false;
            continue;
        }
        m_after_cr = byte == '\r';
        m_data.push_back(byte);
    }
    to_door(m_data);
}

void TelnetStage::on_event(telnet_t*, telnet_event_t* event, void* self) {
    auto* stage = static_cast<TelnetStage*>(self);
    switch (event->type) {
        case TELNET_EV_DATA: stage->deliver(event->data.buffer, event->data.size); break;
        case TELNET_EV_SEND:
            stage->to_wire({reinterpret_cast<const uint8_t*>(event->data.buffer), event->data.size});
            break;
        case TELNET_EV_DO:
            if (event->neg.telopt == TELNET_TELOPT_BINARY) stage->m_binary_out = true;
            if (event->neg.telopt == kCharset && stage->m_ask_charset && !stage->m_settled)
                telnet_subnegotiation(stage->m_telnet, kCharset, kCharsetOffer, sizeof kCharsetOffer);
            break;
        case TELNET_EV_DONT:
            if (event->neg.telopt == TELNET_TELOPT_BINARY) stage->m_binary_out = false;
            if (event->neg.telopt == kCharset && stage->m_ask_charset && !stage->m_charset_answered) {
                stage->m_charset_answered = true;
                stage->tell({LineNews::Kind::kCharsetRefused, {}, false});
            }
            break;
        case TELNET_EV_WILL:
            if (event->neg.telopt == TELNET_TELOPT_TTYPE && stage->m_ask_charset) {
                telnet_ttype_send(stage->m_telnet);
                stage->tell({LineNews::Kind::kTerminalWillTell, {}, false});
            }
            break;
        case TELNET_EV_WONT:
            if (event->neg.telopt == TELNET_TELOPT_TTYPE && stage->m_ask_charset &&
                !stage->m_terminal_answered) {
                stage->m_terminal_answered = true;
                stage->tell({LineNews::Kind::kTerminalWontTell, {}, false});
            }
            break;
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_IS) {
                stage->m_terminal_answered = true;
                stage->tell(
                    {LineNews::Kind::kTerminalNamed, event->ttype.name ? event->ttype.name : "", false});
            }
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event->sub.telopt == kCharset && stage->m_ask_charset)
                stage->on_charset_subnegotiation(event->sub.buffer, event->sub.size);
            break;
        case TELNET_EV_ERROR: stage->fail(); break;
        default: break;  // commands (AYT, BRK...), warnings and the rest: nothing for the door
    }
}

}  // namespace host
