#include "host/terminal/key_map.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <array>
#include <vector>

#include "pc/bios/cp437.h"

namespace host {

namespace {

constexpr uint16_t scan(uint8_t code) {
    return static_cast<uint16_t>(code << 8);
}
constexpr uint16_t word(uint8_t code, uint8_t ascii) {
    return static_cast<uint16_t>(code << 8 | ascii);
}

// Scan codes of the US keyboard for printable ASCII, 20h to 7Eh.
// clang-format off
constexpr std::array<uint8_t, 95> kAsciiScanCodes = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0123456789:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @ABCDEFGHIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // PQRSTUVWXYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `abcdefghijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // pqrstuvwxyz{|}~
};
// clang-format on

uint8_t ascii_scan_code(char32_t ascii) {
    return kAsciiScanCodes[ascii - 0x20];
}

// The keys of the function and editing blocks, with the scan codes of their
// plain, Shift, Ctrl and Alt forms (0: the PC keyboard has none).
struct PcKey {
    uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<PcKey, 12> kFunctionKeys = {{
    {0x3B, 0x54, 0x5E, 0x68},
    {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E},
    {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71},
    {0x85, 0x87, 0x89, 0x8B},
    {0x86, 0x88, 0x8A, 0x8C},
}};

constexpr PcKey kHome = {0x47, 0x47, 0x77, 0x97};
constexpr PcKey kUp = {0x48, 0x48, 0x8D, 0x98};
constexpr PcKey kPageUp = {0x49, 0x49, 0x84, 0x99};
constexpr PcKey kLeft = {0x4B, 0x4B, 0x73, 0x9B};
constexpr PcKey kCentre = {0x4C, 0x4C, 0x8F, 0};
constexpr PcKey kRight = {0x4D, 0x4D, 0x74, 0x9D};
constexpr PcKey kEnd = {0x4F, 0x4F, 0x75, 0x9F};
constexpr PcKey kDown = {0x50, 0x50, 0x91, 0xA0};
constexpr PcKey kPageDown = {0x51, 0x51, 0x76, 0xA1};
constexpr PcKey kInsert = {0x52, 0x52, 0x92, 0xA2};
constexpr PcKey kDelete = {0x53, 0x53, 0x93, 0xA3};

constexpr std::array<const PcKey*, 23> kAllPcKeys = {
    &kFunctionKeys[0],
    &kFunctionKeys[1],
    &kFunctionKeys[2],
    &kFunctionKeys[3],
    &kFunctionKeys[4],
    &kFunctionKeys[5],
    &kFunctionKeys[6],
    &kFunctionKeys[7],
    &kFunctionKeys[8],
    &kFunctionKeys[9],
    &kFunctionKeys[10],
    &kFunctionKeys[11],
    &kHome,
    &kUp,
    &kPageUp,
    &kLeft,
    &kCentre,
    &kRight,
    &kEnd,
    &kDown,
    &kPageDown,
    &kInsert,
    &kDelete,
};

enum class Modifier { kPlain, kShift, kCtrl, kAlt };

std::optional<uint16_t> pc_key_word(const PcKey& key, Modifier modifier) {
    uint8_t code = 0;
    switch (modifier) {
        case Modifier::kPlain: code = key.plain; break;
        case Modifier::kShift: code = key.shift; break;
        case Modifier::kCtrl: code = key.ctrl; break;
        case Modifier::kAlt: code = key.alt; break;
    }
    if (code == 0) return std::nullopt;
    return scan(code);
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4). Combinations
// fall back to the one the PC keyboard has a code for.
struct XtermModifier {
    int parameter;
    Modifier modifier;
};
constexpr XtermModifier kXtermModifiers[] = {
    {2, Modifier::kShift}, {3, Modifier::kAlt},  {4, Modifier::kAlt},
    {5, Modifier::kCtrl},  {6, Modifier::kCtrl}, {7, Modifier::kAlt},
};

std::vector<ExtraSequence> make_extra_sequences() {
    std::vector<ExtraSequence> table;
    const auto add = [&table](std::string sequence, std::optional<uint16_t> key_word) {
        if (key_word) table.push_back({std::move(sequence), *key_word});
    };
    const std::string csi = "\x1b[";
    const std::string ss3 = "\x1bO";

    // Editing keys: ESC [ letter (normal mode), ESC O letter (application
    // mode), ESC [ n ~ (VT220, Linux console, screen; 7 and 8 from rxvt).
    struct LetterKey {
        char letter;
        const PcKey* key;
    };
    const LetterKey letter_keys[] = {{'A', &kUp},   {'B', &kDown}, {'C', &kRight}, {'D', &kLeft},
                                     {'H', &kHome}, {'F', &kEnd},  {'E', &kCentre}};
    for (const LetterKey& k : letter_keys) {
        add(csi + k.letter, pc_key_word(*k.key, Modifier::kPlain));
        add(ss3 + k.letter, pc_key_word(*k.key, Modifier::kPlain));
        for (const XtermModifier& m : kXtermModifiers)
            add(csi + "1;" + std::to_string(m.parameter) + k.letter, pc_key_word(*k.key, m.modifier));
    }
    add(csi + "G", pc_key_word(kCentre, Modifier::kPlain));  // Linux console keypad 5
    struct TildeKey {
        int number;
        const PcKey* key;
    };
    const TildeKey tilde_keys[] = {{1, &kHome},   {2, &kInsert},   {3, &kDelete}, {4, &kEnd},
                                   {5, &kPageUp}, {6, &kPageDown}, {7, &kHome},   {8, &kEnd}};
    for (const TildeKey& k : tilde_keys) {
        const std::string number = std::to_string(k.number);
        add(csi + number + "~", pc_key_word(*k.key, Modifier::kPlain));
        for (const XtermModifier& m : kXtermModifiers)
            add(csi + number + ";" + std::to_string(m.parameter) + "~", pc_key_word(*k.key, m.modifier));
        add(csi + number + "^", pc_key_word(*k.key, Modifier::kCtrl));  // rxvt
    }
    // rxvt's Ctrl and Shift cursor keys.
    add(ss3 + "a", pc_key_word(kUp, Modifier::kCtrl));
    add(ss3 + "b", pc_key_word(kDown, Modifier::kCtrl));
    add(ss3 + "c", pc_key_word(kRight, Modifier::kCtrl));
    add(ss3 + "d", pc_key_word(kLeft, Modifier::kCtrl));
    add(csi + "a", pc_key_word(kUp, Modifier::kShift));
    add(csi + "b", pc_key_word(kDown, Modifier::kShift));
    add(csi + "c", pc_key_word(kRight, Modifier::kShift));
    add(csi + "d", pc_key_word(kLeft, Modifier::kShift));

    add(csi + "Z", scan(0x0F));        // Shift-Tab
    add(ss3 + "M", word(0x1C, '\r'));  // keypad Enter in application mode

    // F1-F4: ESC O P..S (xterm, screen), ESC [ 11~..14~ (rxvt, PuTTY),
    // ESC [ [ A..D (Linux console, which sends ESC [ [ E for F5 too), and
    // xterm's modified ESC [ 1 ; m P..S, older ESC O m P..S.
    for (int f = 0; f < 4; ++f) {
        const char letter = static_cast<char>('P' + f);
        const PcKey& key = kFunctionKeys[static_cast<size_t>(f)];
        add(ss3 + letter, pc_key_word(key, Modifier::kPlain));
        for (const XtermModifier& m : kXtermModifiers) {
            add(csi + "1;" + std::to_string(m.parameter) + letter, pc_key_word(key, m.modifier));
            add(ss3 + std::to_string(m.parameter) + letter, pc_key_word(key, m.modifier));
        }
    }
    for (int f = 0; f < 5; ++f) add(csi + "[" + static_cast<char>('A' + f), scan(kFunctionKeys[f].plain));
    // F1-F12 as ESC [ n ~ with xterm's modifiers, and rxvt's Ctrl (^) and
    // Shift-Ctrl (@) forms.
    constexpr std::array<int, 12> kFunctionNumbers = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (size_t f = 0; f < kFunctionNumbers.size(); ++f) {
        const std::string number = std::to_string(kFunctionNumbers[f]);
        const PcKey& key = kFunctionKeys[f];
        add(csi + number + "~", pc_key_word(key, Modifier::kPlain));
        for (const XtermModifier& m : kXtermModifiers)
            add(csi + number + ";" + std::to_string(m.parameter) + "~", pc_key_word(key, m.modifier));
        add(csi + number + "^", pc_key_word(key, Modifier::kCtrl));
        add(csi + number + "@", pc_key_word(key, Modifier::kCtrl));
    }
    // Shift-F3 to Shift-F10 on rxvt and the Linux console (their Shift-F1
    // and Shift-F2 send what F11 and F12 do, so those stay F11 and F12).
    constexpr std::array<int, 8> kShiftedNumbers = {25, 26, 28, 29, 31, 32, 33, 34};
    for (size_t i = 0; i < kShiftedNumbers.size(); ++i)
        add(csi + std::to_string(kShiftedNumbers[i]) + "~", scan(kFunctionKeys[i + 2].shift));
    add(csi + "23$", scan(kFunctionKeys[10].shift));  // rxvt Shift-F11, Shift-F12
    add(csi + "24$", scan(kFunctionKeys[11].shift));
    return table;
}

// The PC key behind one of the library's own key codes.
const PcKey* curses_pc_key(int code, Modifier* modifier) {
    *modifier = Modifier::kPlain;
    switch (code) {
        case KEY_HOME:
        case KEY_A1: return &kHome;
        case KEY_UP: return &kUp;
        case KEY_PPAGE:
        case KEY_A3: return &kPageUp;
        case KEY_LEFT: return &kLeft;
        case KEY_B2: return &kCentre;
        case KEY_RIGHT: return &kRight;
        case KEY_END:
        case KEY_C1: return &kEnd;
        case KEY_DOWN: return &kDown;
        case KEY_NPAGE:
        case KEY_C3: return &kPageDown;
        case KEY_IC: return &kInsert;
        case KEY_DC: return &kDelete;
        default: break;
    }
    *modifier = Modifier::kShift;
    switch (code) {
        case KEY_SHOME: return &kHome;
        case KEY_SR: return &kUp;
        case KEY_SPREVIOUS: return &kPageUp;
        case KEY_SLEFT: return &kLeft;
        case KEY_SRIGHT: return &kRight;
        case KEY_SEND: return &kEnd;
        case KEY_SF: return &kDown;
        case KEY_SNEXT: return &kPageDown;
        case KEY_SIC: return &kInsert;
        case KEY_SDC: return &kDelete;
        default: break;
    }
    // F13 and up mean different keys on different terminals; the ones worth
    // having arrive as extra sequences instead.
    if (code >= KEY_F(1) && code <= KEY_F(12)) {
        *modifier = Modifier::kPlain;
        return &kFunctionKeys[static_cast<size_t>(code - KEY_F(1))];
    }
    return nullptr;
}

std::optional<uint16_t> character_key_word(char32_t c) {
    switch (c) {
        case 0x00: return scan(0x03);  // Ctrl-@
        case 0x08:
        case 0x7F: return word(0x0E, 0x08);  // Backspace, sent as BS or DEL
        case 0x09: return word(0x0F, 0x09);
        case 0x0D: return word(0x1C, 0x0D);
        case 0x1B: return word(0x01, 0x1B);
        case 0x1C: return word(0x2B, 0x1C);  // Ctrl-backslash
        case 0x1D: return word(0x1B, 0x1D);  // Ctrl-]
        case 0x1E: return word(0x07, 0x1E);  // Ctrl-^
        case 0x1F: return word(0x0C, 0x1F);  // Ctrl-_
        default: break;
    }
    const auto ascii = static_cast<uint8_t>(c);
    if (c >= 0x01 && c <= 0x1A) return word(ascii_scan_code(c + 0x60), ascii);  // Ctrl-letter
    if (c >= 0x20 && c < 0x7F) return word(ascii_scan_code(c), ascii);
    const int byte = pc::utf8_to_cp437(c);
    if (c >= 0x80 && byte >= 0x80) return static_cast<uint16_t>(byte);
    return std::nullopt;
}

std::optional<uint16_t> alt_character_key_word(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return scan(ascii_scan_code(c));
    if (c >= '1' && c <= '9') return scan(static_cast<uint8_t>(0x78 + (c - '1')));
    switch (c) {
        case '0': return scan(0x81);
        case '-': return scan(0x82);
        case '=': return scan(0x83);
        case '[':
        case ']':
        case ';':
        case '\'':
        case '`':
        case '\\':
        case ',':
        case '.':
        case '/': return scan(ascii_scan_code(c));
        case 0x08:
        case 0x7F: return scan(0x0E);  // Alt-Backspace
        case 0x09: return scan(0xA5);  // Alt-Tab
        case 0x0D: return scan(0x1C);  // Alt-Enter
        default: return std::nullopt;
    }
}

}  // namespace

std::span<const ExtraSequence> extra_sequences() {
    static const std::vector<ExtraSequence> table = make_extra_sequences();
    return table;
}

std::optional<uint16_t> bios_key_word(TerminalKey key) {
    if (key.kind == TerminalKey::Kind::kCharacter) return character_key_word(key.value);
    const int code = static_cast<int>(key.value);
    const auto extras = extra_sequences();
    if (code >= kExtraKeyCodeBase && code < kExtraKeyCodeBase + static_cast<int>(extras.size()))
        return extras[static_cast<size_t>(code - kExtraKeyCodeBase)].key_word;
    switch (code) {
        case KEY_BACKSPACE: return word(0x0E, 0x08);
        case KEY_ENTER: return word(0x1C, 0x0D);
        case KEY_BTAB: return scan(0x0F);
        default: break;
    }
    Modifier modifier = Modifier::kPlain;
    if (const PcKey* pc_key = curses_pc_key(code, &modifier)) return pc_key_word(*pc_key, modifier);
    return std::nullopt;
}

std::optional<uint16_t> bios_alt_key_word(TerminalKey key) {
    if (key.kind == TerminalKey::Kind::kCharacter) return alt_character_key_word(key.value);
    // A function or editing key: the Alt form of the plain key it stands for.
    const std::optional<uint16_t> plain = bios_key_word(key);
    if (!plain) return std::nullopt;
    if (*plain == word(0x0E, 0x08)) return scan(0x0E);  // Alt-Backspace
    if (*plain == word(0x1C, 0x0D)) return scan(0x1C);  // Alt-Enter
    for (const PcKey* pc_key : kAllPcKeys) {
        if (*plain == scan(pc_key->plain)) return pc_key_word(*pc_key, Modifier::kAlt);
    }
    return std::nullopt;
}

}  // namespace host
