// The sysop's terminal: the machine's text screen drawn on it, the keys typed
// on it turned into BIOS key words.
//
// The screen is drawn at the top left in colour, code page 437 glyphs as
// UTF-8, and only what changed since the last render is sent. A terminal of
// 24 rows shows all but one row of the work area (the status bar and the
// cursor's row stay in view) and says so once; a smaller one shows a message
// instead until it grows. A terminal type the database lacks is drawn as an
// xterm (or plain ANSI) terminal, said on the terminal before it is taken.
// The terminal library never gets the process's signals: the host keeps
// those, and a resize is noticed by asking the terminal its size.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pc/bios/keyboard.h"
#include "pc/bios/screen.h"
#include "pc/clock.h"

namespace host {

class Terminal {
public:
    // The controlling terminal (/dev/tty) as $TERM describes it; nullptr with
    // *why_not filled when there is none or TERM is unusable. Its waits (a
    // lone Esc, the 24-row note) are measured on clock.
    static std::unique_ptr<Terminal> open(std::string* why_not,
                                          const pc::SteadyClock& clock = pc::real_steady_clock());
    // Whether the controlling terminal may be taken for the local screen:
    // not when this process is not in its foreground (another program has
    // it, and drawing there would stop the door), nor, unless the sysop
    // asked for it there, when it is already in raw mode (another program,
    // such as a second door, reads it key by key: taking it would leave its
    // modes wrong for one of them). True with no terminal at all (open()
    // then says why); else false with *why_not filled.
    static bool free_to_take(bool asked_for, std::string* why_not);
    // The same on given descriptors, with this terminal type.
    static std::unique_ptr<Terminal> open_on(int in_fd, int out_fd, const char* term, std::string* why_not,
                                             const pc::SteadyClock& clock = pc::real_steady_clock());

    // Leaves the terminal exactly as it was found: modes, screen contents
    // (the alternate screen is left), cursor.
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int input_fd() const;
    int output_fd() const;
    // The terminal's modes as they were found (false when unknown).
    bool original_modes(termios* modes) const;  // for poll(2)

    // Decodes what has arrived (never blocks), moves key words into the BIOS
    // buffer while it has room and keeps the rest for later.
    void read_keys(pc::Keyboard& keyboard);
    bool has_pending_keys() const;  // decoded keys still waiting for room
    // When the terminal must be looked at again although nothing arrives
    // (on its clock): read_keys() decides a lone Esc or a sequence cut
    // off, render() takes a note away. INT64_MAX when nothing waits.
    int64_t due_ns() const;

    // Draws what changed since the last render; cheap when screen.generation
    // has not moved. Places the cursor and shows or hides it.
    void render(const pc::Screen& screen);
    // Whether render() has something to draw although the screen has not
    // changed: the terminal was resized, or a note on it is due to go.
    bool needs_redraw();
    // Whether the screen is drawn: false while the terminal is too small for
    // it (as of the last render) and shows a message instead.
    bool shows_screen() const;
    void bell();

    // The end of the run: the terminal is given back as the destructor does,
    // and the screen's text is written on its normal screen, in colour, so
    // the door's last words stay readable as they did on a PC's screen (on
    // a terminal without an alternate screen, cleared first).
    void leave_showing(const pc::Screen& screen);

    // Whether the terminal has hung up (its window closed, its line gone).
    bool hung_up() const;
    // After a hang-up: nothing more is written to the terminal or read from
    // it, and nothing is put back; only what was held is freed.
    void abandon();

    // Hands the terminal to a foreground program (a shell) in the mode it was
    // found in, and takes it back, redrawing everything.
    void suspend();
    void resume();

private:
    struct Impl;
    explicit Terminal(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace host
