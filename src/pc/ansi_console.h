// The DOS console device with an ANSI driver loaded (ANSI.SYS): every byte the
// program writes to the console comes here. Control characters and ESC [
// sequences are interpreted, printable bytes are drawn at the cursor in the
// current attribute. It draws only through int 10h, dispatched through the
// vector table, so a hook on the video interrupt sees every write.
//
// Key reassignment (ESC [ ... p) is parsed and ignored: nothing written to the
// screen may change what a key does.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class AnsiConsole {
public:
    void write(uint8_t byte);
    uint8_t attribute() const { return m_attribute; }

private:
    enum class State : uint8_t { kText, kEscape, kControl };
    static constexpr int kMaxParameters = 16;

    void put_text(uint8_t byte);
    void run_sequence(uint8_t final_byte);
    void select_graphic_rendition();
    int parameter(int index, int fallback) const;

    State m_state = State::kText;
    uint8_t m_attribute = 0x07;
    std::array<int, kMaxParameters> m_parameters{};
    int m_parameter_count = 0;
    bool m_private = false;  // ESC [ = ... or ESC [ ? ...
    int m_saved_row = 0;
    int m_saved_column = 0;
};

}  // namespace pc
