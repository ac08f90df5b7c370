// An in-memory Line a test drives by hand: bytes "arrive" from the far end,
// what the UART sends is kept, modem lines are set, and `room` makes the line
// full (CTS clear) after that many more bytes, as the send that fills it
// says. Each change made through a method is announced to the UART, as a
// host line announces what it got; the fields may be set directly to change
// the line behind the UART's back.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/line.h"

namespace quillo_test {

class ScriptedLine final : public pc::Line {
public:
    ScriptedLine() {
        lines.dcd = true;
        lines.cts = true;
        lines.dsr = true;
    }

    void arrive(std::string_view bytes) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        announce();
    }
    void set_lines(const pc::ModemLines& now) {
        lines = now;
        announce();
    }
    void set_carrier(bool up) {
        lines.dcd = up;
        announce();
    }
    void set_ring(bool ringing) {
        lines.ri = ringing;
        announce();
    }
    void set_room(size_t bytes) {
        room = bytes;
        announce();
    }
    // The host has serviced the line: the UART looks at it again.
    void serviced() { announce(); }
    std::string sent_text() const { return std::string(sent.begin(), sent.end()); }

    size_t receive(uint8_t* buffer, size_t capacity) override {
        size_t count = 0;
        while (count < capacity && !incoming.empty()) {
            buffer[count++] = incoming.front();
            incoming.pop_front();
        }
        return count;
    }
    bool has_input() const override { return !incoming.empty(); }
    size_t send(uint8_t byte) override {
        sent.push_back(byte);
        if (room == 0 || room == kUnlimited) return room;
        return --room;  // none left: full now, CTS drops
    }
    pc::ModemLines modem() const override {
        pc::ModemLines now = lines;
        if (room == 0) now.cts = false;
        return now;
    }
    void set_control(bool dtr, bool rts) override { controls.emplace_back(dtr, rts); }
    void set_format(unsigned baud, uint8_t line_control) override {
        formats.emplace_back(baud, line_control);
    }

    static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

    std::deque<uint8_t> incoming;
    std::vector<uint8_t> sent;
    pc::ModemLines lines;
    size_t room = kUnlimited;
    std::vector<std::pair<bool, bool>> controls;
    std::vector<std::pair<unsigned, uint8_t>> formats;
};

}  // namespace quillo_test
