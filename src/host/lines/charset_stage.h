// The caller's character set as a stage of the line: what the door sends is
// translated from code page 437 to UTF-8 for a UTF-8 caller, and what a
// UTF-8 caller types back to code page 437 (see charset.h). Behind a BBS
// that translates the door's output itself, only the caller's keys are
// (utf8-in). A line whose character set is to be found out starts as code
// page 437 and follows the news of what was found. Characters the caller
// typed that code page 437 has no form for are dropped, and the sysop's log
// is told how many (and which) at the Enter after them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/lines/charset.h"
#include "host/lines/line_stage.h"

namespace host {

class CharsetStage final : public LineStage {
public:
    // How long a UTF-8 sequence cut short may wait for the rest (utf8-in),
    // before its bytes are taken as code page 437.
    static constexpr int64_t kSequenceWaitNs = 100'000'000;

    // kCp437 (found out later), kUtf8 or kUtf8In.
    explicit CharsetStage(Charset charset);

    void send(Bytes bytes) override;
    void receive(Bytes bytes) override;
    void tick(int64_t now_ns) override;
    // A utf8-in sequence's next byte given up on.
    int64_t due_ns() const override {
        return m_waiting_since_ns < 0 ? kNotDue : m_waiting_since_ns + kSequenceWaitNs;
    }
    void hear(const LineNews& news) override;

private:
    void note_dropped(const DroppedCharacters& dropped);

    Charset m_charset;
    Utf8Decoder m_decoder;
    Utf8InDecoder m_in_decoder;
    int64_t m_waiting_since_ns = -1;  // a utf8-in sequence waits for its next byte
    std::vector<uint8_t> m_buffer;
};

}  // namespace host
