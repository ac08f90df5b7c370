// The BIOS keyboard buffer: key words (scan code in the high byte, ASCII in
// the low byte) typed and not yet read. The host's terminal fills it; int 16h
// empties it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class Keyboard {
public:
    static constexpr size_t kCapacity = 15;  // the BIOS ring of 16 words keeps one free

    bool push(uint16_t key_word) {
        if (m_count == kCapacity) return false;
        m_keys[(m_head + m_count) % kCapacity] = key_word;
        ++m_count;
        return true;
    }
    bool empty() const { return m_count == 0; }
    size_t room() const { return kCapacity - m_count; }
    uint16_t peek() const { return m_keys[m_head]; }
    uint16_t pop() {
        uint16_t key = m_keys[m_head];
        m_head = (m_head + 1) % kCapacity;
        --m_count;
        return key;
    }

private:
    std::array<uint16_t, kCapacity> m_keys{};
    size_t m_head = 0;
    size_t m_count = 0;
};

}  // namespace pc
