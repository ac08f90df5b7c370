#include "host/terminal/terminal.h"

#include "host/signals.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "host/descriptors.h"
#include "host/terminal/input_decoder.h"
#include "host/terminal/key_map.h"
#include "host/terminal/row_view.h"
#include "host/terminal/screen_text.h"
#include "pc/bios/cp437.h"
#include "pc/clock.h"

// Last, for its capability macros; those that clash with names used here
// are let go.
#include <term.h>
#undef bell
#undef cursor_visible

namespace host {

namespace {

constexpr int kMinimumRows = pc::Screen::kRows - 1;  // one row of the work area may be left out
constexpr int64_t kNoteTimeNs = 5 * pc::kNanosPerSecond;
constexpr const char* kShortNote = " 24 rows here: the door's row farthest from the cursor is not shown ";
// What an unknown terminal type is drawn as, the likeliest first.
constexpr std::array<const char*, 3> kFallbackTypes = {"xterm", "ansi", "vt100"};
constexpr size_t kCellCount = static_cast<size_t>(pc::Screen::kRows) * pc::Screen::kColumns;

// CGA colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the terminal's.
constexpr std::array<short, 8> kCgaToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The signals the terminal library would take over if they were left at
// their default. They stay the host's.
constexpr std::array<int, 4> kLibrarySignals = {SIGINT, SIGTERM, SIGTSTP, SIGWINCH};

void set_reason(std::string* why_not, const std::string& reason) {
    if (why_not) *why_not = reason;
}

bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Glyphs go out as UTF-8, so the character type must be UTF-8: the one the
// environment names if it is, else one that every system has.
std::optional<std::string> use_utf8_character_type(bool* changed) {
    const char* current = setlocale(LC_CTYPE, nullptr);
    std::string previous = current ? current : "C";
    *changed = false;
    if (locale_is_utf8()) return previous;
    for (const char* name : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (setlocale(LC_CTYPE, name) && locale_is_utf8()) {
            *changed = true;
            return previous;
        }
    }
    setlocale(LC_CTYPE, previous.c_str());
    return std::nullopt;
}

// Whether the terminal database has the type, without touching the current
// terminal of any screen that is open.
bool terminal_type_known(const char* term, int fd) {
    TERMINAL* current = cur_term;
    int error = 0;
    if (setupterm(term, fd, &error) != OK) return false;
    del_curterm(set_curterm(current));
    return true;
}

// Whether the terminal itself reports its size. A serial terminal, or a
// pseudo-terminal whose other end never set one, reports 0 rows and columns.
bool terminal_reports_size(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
}

// Whether the type's description gives a size (lines# and cols#). Nothing
// else may size it: setupterm() writes the size it is told to take into them.
bool description_gives_size(const char* term, int fd) {
    TERMINAL* current = cur_term;
    int error = 0;
    use_env(FALSE);
    use_tioctl(FALSE);
    if (setupterm(term, fd, &error) != OK) return false;
    const bool sized = tigetnum("lines") > 0 && tigetnum("cols") > 0;
    del_curterm(set_curterm(current));
    return sized;
}

bool capability_present(const char* value) {
    return value != nullptr && value != reinterpret_cast<char*>(static_cast<intptr_t>(-1));
}

// A capability written straight to the terminal, not through tputs(): its
// padding ("$<2>" in a vt100's, a delay for real terminals of old) is left
// out, since no terminal of today needs it.
std::string without_padding(const char* value) {
    std::string text;
    for (const char* at = value; *at != '\0'; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char* end = std::strchr(at, '>');
            if (end != nullptr) {
                at = end;
                continue;
            }
        }
        text += *at;
    }
    return text;
}

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    return capability_present(value) ? without_padding(value) : "";
}

std::string capability(const char* name, int parameter) {
    const char* value = tigetstr(name);
    if (!capability_present(value)) return "";
    const char* expanded = tiparm(value, parameter);
    return expanded ? without_padding(expanded) : "";
}

}  // namespace

struct Terminal::Impl {
    int in_fd = -1;
    int out_fd = -1;
    int owned_fd = -1;  // /dev/tty, when open() opened it
    const pc::SteadyClock* clock = nullptr;
    FILE* in_file = nullptr;
    FILE* out_file = nullptr;
    SCREEN* screen = nullptr;

    // What to put back.
    std::optional<termios> in_modes;
    std::optional<termios> out_modes;
    bool locale_changed = false;
    std::string previous_locale;

    bool suspended = false;
    bool gone = false;  // hung up: never written to again
    bool left = false;  // leave_showing() has given the terminal back
    std::optional<InputDecoder> decoder;
    std::deque<uint16_t> pending;

    // Colours and glyphs for each attribute and character byte.
    std::array<attr_t, 256> attributes{};
    std::array<short, 256> pairs{};
    std::array<wchar_t, 256> glyphs{};

    // What the terminal shows: the cells and cursor last drawn, valid while
    // `painted`; `message` while the terminal is too small for them.
    std::array<pc::Cell, kCellCount> drawn{};
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_shown = true;   // whether the screen drawn wants the cursor seen
    int shown_visibility = -1;  // what curs_set was last given
    bool painted = false;
    bool message = false;
    bool clear_first = true;  // the terminal's contents are unknown: clear before drawing
    const pc::Screen* drawn_from = nullptr;
    uint64_t drawn_generation = 0;
    int rows = 0;
    int cols = 0;
    RowView view;  // which rows a 24-row terminal shows

    // The note that a 24-row terminal leaves a row out: given once, on its
    // top row for a few seconds.
    bool note_given = false;
    bool note_shown = false;
    int64_t note_until_ns = 0;

    ~Impl();
    bool start(const char* term, std::string* why_not);
    void set_up_colours();
    void set_up_glyphs();
    std::vector<KnownSequence> key_sequences() const;

    bool fits() const { return rows >= kMinimumRows && cols >= pc::Screen::kColumns; }
    bool note_due_to_go() const { return note_shown && clock->now_ns() >= note_until_ns; }
    std::string style(uint8_t attribute) const;
    void check_size();
    void show_message();
    void paint(const pc::Screen* screen);
    void put_cell(int index, const pc::Cell& cell);
    void show_note();
    void show_cursor(int visibility);
    void flush();

    void decode_keys();
};

Terminal::Impl::~Impl() {
    if (screen) {
        set_term(screen);
        if (!suspended && !gone) endwin();
        delscreen(screen);
    }
    if (out_file) std::fclose(out_file);
    if (in_file) std::fclose(in_file);
    if (!gone) {
        if (in_modes) tcsetattr(in_fd, TCSADRAIN, &*in_modes);
        if (out_modes) tcsetattr(out_fd, TCSADRAIN, &*out_modes);
    }

    if (owned_fd >= 0) close(owned_fd);
    if (locale_changed) setlocale(LC_CTYPE, previous_locale.c_str());
}

bool Terminal::Impl::start(const char* term, std::string* why_not) {
    if (term == nullptr || *term == '\0') {
        set_reason(why_not, "TERM is not set");
        return false;
    }
    if (!isatty(in_fd) || !isatty(out_fd)) {
        set_reason(why_not, "not a terminal");
        return false;
    }
    termios modes{};
    if (tcgetattr(in_fd, &modes) == 0) in_modes = modes;
    if (out_fd != in_fd && tcgetattr(out_fd, &modes) == 0) out_modes = modes;

    std::optional<std::string> previous = use_utf8_character_type(&locale_changed);
    if (!previous) {
        set_reason(why_not, "no UTF-8 locale to draw the screen's glyphs with");
        return false;
    }
    previous_locale = *previous;

    const int in_copy = fcntl(in_fd, F_DUPFD_CLOEXEC, 0);
    const int out_copy = fcntl(out_fd, F_DUPFD_CLOEXEC, 0);
    in_file = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
    out_file = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
    if (!in_file || !out_file) {
        if (!in_file && in_copy >= 0) close(in_copy);
        if (!out_file && out_copy >= 0) close(out_copy);
        set_reason(why_not, std::string("cannot use the terminal: ") + std::strerror(errno));
        return false;
    }

    // newterm() on a type the database lacks loses memory; asked first, it is
    // never given one. A type it lacks is most often a newer emulator that
    // speaks xterm's sequences; it is drawn as one, and the sysop is told so
    // on the normal screen, where it stays readable after the run.
    if (!terminal_type_known(term, out_fd)) {
        const auto known = std::find_if(kFallbackTypes.begin(), kFallbackTypes.end(),
                                        [&](const char* type) { return terminal_type_known(type, out_fd); });
        if (known == kFallbackTypes.end()) {
            set_reason(why_not, std::string("TERM=") + term + " is not a terminal type known here");
            return false;
        }
        write_all(out_fd, std::string("quillo: TERM=") + term +
                              " is not a terminal type known here; the local screen is drawn as for " +
                              *known + "\r\n");
        term = *known;
    }

    // The size is the terminal's, never $LINES/$COLUMNS, as the terminal
    // reports it; a terminal that reports none (a serial terminal, a
    // pseudo-terminal nobody sized) is drawn at the size its description
    // gives. The library is told which: asked for the terminal's word, ncurses
    // 6.5 takes a size of 0 as it is and then makes no screen, where 6.4 fell
    // back to the description.
    const bool reports_size = terminal_reports_size(out_fd);
    if (!reports_size && !description_gives_size(term, out_fd)) {
        set_reason(why_not, std::string("the terminal reports no size, and TERM=") + term +
                                "'s description gives none");
        return false;
    }

    // The library takes over a signal only where it finds the default action:
    // for the moment of newterm() each such signal is ignored, then put back.
    std::array<struct sigaction, kLibrarySignals.size()> dispositions{};
    for (size_t i = 0; i < kLibrarySignals.size(); ++i) {
        sigaction(kLibrarySignals[i], nullptr, &dispositions[i]);
        if (dispositions[i].sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(kLibrarySignals[i], &ignore, nullptr);
        }
    }
    use_env(FALSE);
    use_tioctl(reports_size ? TRUE : FALSE);
    screen = newterm(term, out_file, in_file);
    for (size_t i = 0; i < kLibrarySignals.size(); ++i)
        sigaction(kLibrarySignals[i], &dispositions[i], nullptr);
    if (!screen) {
        set_reason(why_not, std::string("the terminal library could not set up a screen for TERM=") + term);
        return false;
    }
    set_term(screen);
    if (!capability_present(tigetstr("cup"))) {
        set_reason(why_not, std::string("TERM=") + term + " cannot place the cursor");
        return false;
    }

    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // The keys' sequences are then the ones the description names; the
    // library reads no input itself (see decode_keys).
    keypad(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    typeahead(-1);  // a refresh is never cut short by keys waiting to be read
    set_up_colours();
    set_up_glyphs();
    decoder.emplace(key_sequences());
    check_size();
    return true;
}

// A colour pair for every foreground and background. Bright foregrounds are
// colours 8-15 where the terminal has 16; elsewhere bold. A terminal with
// only 64 pairs has one too few, pair 0 being fixed at white on black: grey
// on black, the most common, uses pair 0.
void Terminal::Impl::set_up_colours() {
    const bool colour = has_colors() && start_color() == OK;
    const bool bright = colour && COLORS >= 16 && COLOR_PAIRS > 128;
    const bool all_pairs = colour && COLOR_PAIRS > 64;
    if (colour) {
        const int foregrounds = bright ? 16 : 8;
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < foregrounds; ++foreground) {
                const int pair =
                    all_pairs ? 1 + background * foregrounds + foreground : background * 8 + (foreground ^ 7);
                if (pair == 0) continue;
                const short fg = static_cast<short>(kCgaToCurses[foreground & 7] + (foreground & 8));
                init_pair(static_cast<short>(pair), fg, kCgaToCurses[static_cast<size_t>(background)]);
            }
        }
    }
    for (int attribute = 0; attribute < 256; ++attribute) {
        const int foreground = attribute & 0x0F;
        const int background = attribute >> 4 & 0x07;
        attr_t style = (attribute & 0x80) ? A_BLINK : A_NORMAL;
        int pair = 0;
        if (bright) {
            pair = 1 + background * 16 + foreground;
        } else {
            if (foreground & 0x08) style |= A_BOLD;
            if (!colour) {
                if (background != 0) style |= A_REVERSE;
            } else {
                const int dim = foreground & 0x07;
                pair = all_pairs ? 1 + background * 8 + dim : background * 8 + (dim ^ 7);
            }
        }
        attributes[static_cast<size_t>(attribute)] = style;
        pairs[static_cast<size_t>(attribute)] = static_cast<short>(pair);
    }
}

// A glyph that the locale does not show one column wide would shift the rest
// of its row; it shows as a question mark instead.
void Terminal::Impl::set_up_glyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        const auto glyph = static_cast<wchar_t>(pc::cp437_to_unicode(static_cast<uint8_t>(byte)));
        glyphs[static_cast<size_t>(byte)] = wcwidth(glyph) == 1 ? glyph : L'?';
    }
}

// The sequences the terminal's description gives its keys; the decoder puts
// the extra sequences before them, so that each of those means the same key
// on every terminal.
std::vector<KnownSequence> Terminal::Impl::key_sequences() const {
    std::vector<KnownSequence> known;
    for (int code = KEY_MIN; code <= KEY_MAX; ++code) {
        // A mouse report is read whole by its form, whatever begins it.
        if (code == KEY_MOUSE) continue;
        for (int count = 0;; ++count) {
            char* bound = keybound(code, count);
            if (!bound) break;
            known.push_back({bound, TerminalKey::code(code)});
            std::free(bound);
        }
    }
    return known;
}

void Terminal::Impl::check_size() {
    int new_rows = LINES;
    int new_columns = COLS;
    winsize size{};
    if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        new_rows = size.ws_row;
        new_columns = size.ws_col;
    }
    if (new_rows != LINES || new_columns != COLS) resize_term(new_rows, new_columns);
    if (new_rows == rows && new_columns == cols) return;
    rows = new_rows;
    cols = new_columns;
    view.set_terminal_rows(rows);
    painted = false;
    message = false;
    clear_first = true;
}

void Terminal::Impl::show_message() {
    const std::string text =
        "QUILLO needs a terminal of at least 80x24 (this one is " + std::to_string(cols) + "x" +
        std::to_string(rows) +
        "). Make it larger, or watch this door from a larger terminal with: quillo monitor";
    werase(stdscr);
    // Broken into lines as wide as the terminal, between words where it can.
    size_t start = 0;
    for (int row = 0; row < rows && start < text.size(); ++row) {
        size_t length = std::min(text.size() - start, static_cast<size_t>(cols));
        if (start + length < text.size()) {
            const size_t blank = text.rfind(' ', start + length);
            if (blank != std::string::npos && blank > start) length = blank - start;
        }
        mvwaddnstr(stdscr, row, 0, text.c_str() + start, static_cast<int>(length));
        start += length;
        while (start < text.size() && text[start] == ' ') ++start;
    }
    show_cursor(0);
    flush();
    message = true;
    painted = false;
}

// Draws the screen's cells that differ from what is drawn (all of them when
// nothing valid is), or with no screen redraws what was drawn last.
void Terminal::Impl::paint(const pc::Screen* from) {
    if (view.follow(from ? from->cursor_row : cursor_row)) painted = false;
    if (note_due_to_go()) {
        note_shown = false;
        painted = false;
    }
    if (view.shortened() && !note_given) {
        note_given = true;
        note_shown = true;
        note_until_ns = clock->now_ns() + kNoteTimeNs;
    }
    const bool all = !painted;
    if (all) werase(stdscr);
    for (size_t index = 0; index < kCellCount; ++index) {
        const pc::Cell& cell = from ? from->cells()[index] : drawn[index];
        if (!all && cell == drawn[index]) continue;
        drawn[index] = cell;
        put_cell(static_cast<int>(index), cell);
    }
    if (from) {
        cursor_row = from->cursor_row;
        cursor_column = from->cursor_column;
        cursor_shown = from->cursor_visible();
        drawn_from = from;
        drawn_generation = from->generation;
    }
    if (note_shown) show_note();
    const int row_shown = view.terminal_row(cursor_row);
    wmove(stdscr, std::max(row_shown, 0), cursor_column);
    show_cursor(cursor_shown && row_shown >= 0 ? 1 : 0);
    flush();
    painted = true;
    message = false;
}

void Terminal::Impl::put_cell(int index, const pc::Cell& cell) {
    const wchar_t text[2] = {glyphs[cell.ch], L'\0'};
    cchar_t styled{};
    setcchar(&styled, text, attributes[cell.attr], pairs[cell.attr], nullptr);
    const int row = view.terminal_row(index / pc::Screen::kColumns);
    if (row >= 0) mvwadd_wchnstr(stdscr, row, index % pc::Screen::kColumns, &styled, 1);
}

// Over the top row: the sysop learns once why a row is missing.
void Terminal::Impl::show_note() {
    wattr_set(stdscr, A_REVERSE, 0, nullptr);
    mvwaddstr(stdscr, 0, 0, kShortNote);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

// What selects an attribute on the terminal's normal screen: its colours
// where the terminal has them, bright as colours 8-15 or as bold.
std::string Terminal::Impl::style(uint8_t attribute) const {
    const int foreground = attribute & 0x0F;
    const int background = attribute >> 4 & 0x07;
    std::string text = capability("sgr0");
    const bool colour = capability_present(tigetstr("setaf")) && capability_present(tigetstr("setab"));
    const bool bright = colour && tigetnum("colors") >= 16;
    if ((foreground & 0x08) && !bright) text += capability("bold");
    if (!colour) {
        if (background != 0) text += capability("rev");
        return text;
    }
    const int dim = kCgaToCurses[static_cast<size_t>(foreground & 0x07)];
    text += capability("setaf", bright ? dim + (foreground & 0x08) : dim);
    text += capability("setab", kCgaToCurses[static_cast<size_t>(background)]);
    return text;
}

void Terminal::Impl::show_cursor(int visibility) {
    if (visibility == shown_visibility) return;
    curs_set(visibility);
    shown_visibility = visibility;
}

void Terminal::Impl::flush() {
    if (clear_first) clearok(curscr, TRUE);
    clear_first = false;
    wnoutrefresh(stdscr);
    doupdate();
}

// The terminal's bytes are read here, not by the library, and taken apart
// whole (see InputDecoder): what the terminal reports that is no key never
// reaches the door as typing.
void Terminal::Impl::decode_keys() {
    for (;;) {
        pollfd readable{in_fd, POLLIN, 0};
        if (::poll(&readable, 1, 0) != 1 || !(readable.revents & POLLIN)) break;
        char bytes[4096];
        const ssize_t got = ::read(in_fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        decoder->feed(std::string_view(bytes, static_cast<size_t>(got)), clock->now_ns(), &pending);
        if (static_cast<size_t>(got) < sizeof bytes) break;
    }
    decoder->expire(clock->now_ns(), &pending);
}

// --- Terminal --------------------------------------------------------------

Terminal::Terminal(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Terminal::~Terminal() = default;

std::unique_ptr<Terminal> Terminal::open(std::string* why_not, const pc::SteadyClock& clock) {
    const char* term = getenv("TERM");
    if (term == nullptr || *term == '\0') {
        set_reason(why_not, "TERM is not set");
        return nullptr;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        set_reason(why_not, std::string("no controlling terminal: ") + std::strerror(errno));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->in_fd = impl->out_fd = impl->owned_fd = fd;
    impl->clock = &clock;
    if (!impl->start(term, why_not)) return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

bool Terminal::free_to_take(bool asked_for, std::string* why_not) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    bool free = true;
    termios modes{};
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground >= 0 && foreground != getpgrp()) {
        set_reason(why_not, "the terminal's foreground is another program's");
        free = false;
    } else if (!asked_for && tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) == 0) {
        set_reason(why_not, "the terminal is in raw mode, another program's");
        free = false;
    }
    ::close(fd);
    return free;
}

std::unique_ptr<Terminal> Terminal::open_on(int in_fd, int out_fd, const char* term, std::string* why_not,
                                            const pc::SteadyClock& clock) {
    auto impl = std::make_unique<Impl>();
    impl->in_fd = in_fd;
    impl->out_fd = out_fd;
    impl->clock = &clock;
    if (!impl->start(term, why_not)) return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

bool Terminal::original_modes(termios* modes) const {
    if (!m_impl->in_modes) return false;
    *modes = *m_impl->in_modes;
    return true;
}

int Terminal::input_fd() const {
    return m_impl->in_fd;
}

int Terminal::output_fd() const {
    return m_impl->out_fd;
}

void Terminal::read_keys(pc::Keyboard& keyboard) {
    Impl& t = *m_impl;
    if (!t.suspended && !t.gone) {
        set_term(t.screen);
        t.decode_keys();
    }
    while (!t.pending.empty() && keyboard.push(t.pending.front())) t.pending.pop_front();
}

bool Terminal::has_pending_keys() const {
    return !m_impl->pending.empty();
}

int64_t Terminal::due_ns() const {
    const Impl& t = *m_impl;
    if (t.suspended || t.gone) return InputDecoder::kNever;
    int64_t due = t.decoder->deadline_ns();
    if (t.note_shown) due = std::min(due, t.note_until_ns);
    return due;
}

void Terminal::render(const pc::Screen& screen) {
    Impl& t = *m_impl;
    if (t.suspended || t.gone) return;
    set_term(t.screen);
    t.check_size();
    if (!t.fits()) {
        if (!t.message) t.show_message();
        return;
    }
    if (t.painted && t.drawn_from == &screen && t.drawn_generation == screen.generation &&
        !t.note_due_to_go())
        return;
    t.paint(&screen);
}

bool Terminal::needs_redraw() {
    Impl& t = *m_impl;
    if (t.suspended || t.gone) return false;
    set_term(t.screen);
    t.check_size();
    if (!t.fits()) return !t.message;
    return !t.painted || t.note_due_to_go();
}

bool Terminal::shows_screen() const {
    return m_impl->fits();
}

void Terminal::leave_showing(const pc::Screen& screen) {
    Impl& t = *m_impl;
    if (t.gone || t.left) return;
    set_term(t.screen);
    if (!t.suspended) endwin();
    t.suspended = true;
    t.left = true;
    std::fflush(t.out_file);
    // With an alternate screen the text goes below what the normal screen
    // held before the door. Without one the door drew on the normal screen
    // itself, its last changes perhaps not yet, and the cursor now stands on
    // the status bar: the screen is cleared and written again the same way,
    // so the shell's next line comes below the last screen there too.
    std::string text = capability_present(tigetstr("smcup")) ? "" : capability("clear");
    text += screen_as_text(
        screen, [&](uint8_t attribute) { return t.style(attribute); }, capability("sgr0"));
    write_all(t.out_fd, text);
}

bool Terminal::hung_up() const {
    if (m_impl->gone) return true;
    pollfd p{m_impl->in_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Terminal::abandon() {
    m_impl->gone = true;
}

void Terminal::bell() {
    if (m_impl->suspended || m_impl->gone) return;
    set_term(m_impl->screen);
    beep();
}

void Terminal::suspend() {
    Impl& t = *m_impl;
    if (t.suspended || t.gone) return;
    set_term(t.screen);
    endwin();
    t.suspended = true;
}

void Terminal::resume() {
    Impl& t = *m_impl;
    if (!t.suspended || t.left || t.gone) return;
    t.suspended = false;
    set_term(t.screen);
    keypad(stdscr, TRUE);  // endwin() turned keypad transmit off
    t.check_size();
    // The program that had the terminal left it in any state.
    t.painted = false;
    t.clear_first = true;
    t.shown_visibility = -1;
    if (t.fits()) {
        t.paint(nullptr);
    } else {
        t.show_message();
    }
}

}  // namespace host
