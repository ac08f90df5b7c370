// Flow control between the machine's receivers and the program's own receive
// buffer: what a caller sends waits in the line, as behind a real UART's
// flow control, until the program has room for it.
//
// A receive handler moves every byte a UART has into the program's buffer
// (a ring that drops its oldest byte when full), however many there are. So
// the machine counts the bytes its hardware interrupt handlers read from
// receivers, less those the program has taken from its buffer since, and a
// UART takes no more from its line than keeps that count within kMostUntaken.
// The program's takes are seen where a driver must make them visible: it
// takes each byte with interrupts held off, so that its handler cannot drop
// the oldest byte meanwhile, and each hold-off ended outside a handler is one
// byte taken. A program that empties its buffer in one hold-off is counted a
// byte for it; what stays counted then only narrows the room, never below
// one byte, so the input flows on. (A program that takes without holding
// interrupts off is seen to take nothing: its receivers stop once its
// handlers have had kMostUntaken bytes.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pc {

class ReceiveFlow {
public:
    // A receiver whose line holds bytes it did not take for lack of room.
    class Source {
    public:
        // Takes what its line holds, as far as the room allows; true when it
        // took anything (its interrupt is then raised).
        virtual bool take_held_input() = 0;

    protected:
        ~Source() = default;
    };

    // Well below the door's 1200-byte ring, and enough that the receiver
    // never runs dry while the program takes: it is topped up a FIFO's worth
    // at a time as the program takes.
    static constexpr size_t kMostUntaken = 512;
    static constexpr size_t kTopUpBytes = 16;

    // How many more bytes handlers may be handed.
    size_t room() const { return kMostUntaken - m_untaken; }
    bool in_handler() const { return m_in_handler; }
    // The machine runs a hardware interrupt handler meanwhile.
    void set_in_handler(bool running) { m_in_handler = running; }
    // A handler read a byte from a receiver.
    void handed() {
        if (m_untaken < kMostUntaken) ++m_untaken;
    }
    // The program ended a hold-off of its interrupts outside a handler. A
    // held source tops up once a FIFO's worth is free.
    void taken() {
        if (m_untaken > 0) --m_untaken;
        if (!m_held.empty() && room() >= kTopUpBytes) top_up();
    }
    void hold(Source* source) {
        if (std::find(m_held.begin(), m_held.end(), source) == m_held.end()) m_held.push_back(source);
    }
    void forget(Source* source) {
        m_held.erase(std::remove(m_held.begin(), m_held.end(), source), m_held.end());
    }
    // Every held source takes what it can; true when any took something.
    bool top_up() {
        if (m_held.empty() || room() == 0) return false;
        m_taking.swap(m_held);  // a source that still cannot take all holds itself again
        bool took = false;
        for (Source* source : m_taking) took = source->take_held_input() || took;
        m_taking.clear();
        return took;
    }

private:
    size_t m_untaken = 0;
    bool m_in_handler = false;
    std::vector<Source*> m_held;
    std::vector<Source*> m_taking;  // the held ones while they take (both keep their capacity)
};

}  // namespace pc
