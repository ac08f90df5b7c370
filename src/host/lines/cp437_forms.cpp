#include "host/lines/cp437_forms.h"

#include <string_view>

namespace host {

namespace {

// U+00A0 to U+017F, one byte each: the letter without its marks, or the sign
// nearest; '*' where there is none here (code page 437 has the character,
// or kForms below gives it, or it has no form).
constexpr char kLatin[] =
    " *****|*\"******-"  // 00A0: no-break space, broken bar, diaeresis, macron
    "***3'***,1******"   // 00B0: superscript three, acute accent, cedilla, superscript one
    "AAAAAA*CEEEEIIII"   // 00C0
    "DNOOOOOxOUUUUY*s"   // 00D0: eth, multiplication sign, O with stroke
    "aaaaaa*ceeeeiiii"   // 00E0
    "dnooooo*ouuuuy*y"   // 00F0
    "AaAaAaCcCcCcCcDd"   // 0100: Latin Extended-A
    "DdEeEeEeEeEeGgGg"   // 0110
    "GgGgHhHhIiIiIiIi"   // 0120
    "Ii**JjKkkLlLlLlL"   // 0130
    "lLlNnNnNn*NnOoOo"   // 0140
    "Oo**RrRrRrSsSsSs"   // 0150
    "SsTtTtTtUuUuUuUu"   // 0160
    "UuUuWwYyYZzZzZzs";  // 0170
constexpr char32_t kLatinFirst = 0x00A0;
constexpr char32_t kLatinEnd = kLatinFirst + sizeof kLatin - 1;

struct Form {
    char32_t first;
    char32_t last;
    const char* form;
};

// In order of code point. "\xF9" is code page 437's bullet operator.
constexpr Form kForms[] = {
    {0x00AD, 0x00AD, ""},  // soft hyphen
    {0x00DE, 0x00DE, "TH"},   {0x00FE, 0x00FE, "th"},
    {0x0132, 0x0132, "IJ"},   {0x0133, 0x0133, "ij"},
    {0x0149, 0x0149, "'n"},   {0x0152, 0x0152, "OE"},
    {0x0153, 0x0153, "oe"},   {0x0218, 0x0218, "S"},  // Romanian S and T with comma below
    {0x0219, 0x0219, "s"},    {0x021A, 0x021A, "T"},
    {0x021B, 0x021B, "t"},    {0x02B9, 0x02BC, "'"},  // modifier letters prime and apostrophe
    {0x02C6, 0x02C6, "^"},    {0x02DC, 0x02DC, "~"},
    {0x2000, 0x200A, " "},                            // en and em spaces, thin, hair...
    {0x200B, 0x200F, ""},                             // zero-width space and joiners, direction marks
    {0x2010, 0x2015, "-"},                            // hyphens, figure, en and em dashes, horizontal bar
    {0x2018, 0x201B, "'"},                            // single quotation marks
    {0x201C, 0x201F, "\""},   {0x2020, 0x2020, "+"},  // dagger
    {0x2022, 0x2023, "\xF9"},                         // bullet, triangular bullet
    {0x2024, 0x2024, "."},    {0x2025, 0x2025, ".."},
    {0x2026, 0x2026, "..."},  {0x2027, 0x2027, "\xFA"},  // hyphenation point: middle dot
    {0x202F, 0x202F, " "},                               // narrow no-break space
    {0x2032, 0x2032, "'"},                               // prime, double prime
    {0x2033, 0x2033, "\""},   {0x2039, 0x2039, "<"},
    {0x203A, 0x203A, ">"},    {0x2043, 0x2043, "-"},  // hyphen bullet
    {0x2044, 0x2044, "/"},                            // fraction slash
    {0x205F, 0x205F, " "},    {0x2060, 0x2064, ""},   // word joiner, invisible operators
    {0x20AC, 0x20AC, "EUR"},  {0x2122, 0x2122, "TM"},
    {0x2190, 0x2190, "<-"},                           // code page 437's arrows are in the control range
    {0x2192, 0x2192, "->"},   {0x2212, 0x2212, "-"},  // minus sign
    {0x2215, 0x2215, "/"},    {0x2217, 0x2217, "*"},
    {0x25CF, 0x25CF, "\xF9"},  // black circle, as a bullet
    {0xFE00, 0xFE0F, ""},      // variation selectors (text or emoji style)
    {0xFEFF, 0xFEFF, ""},      // zero-width no-break space
    {0x1F3FB, 0x1F3FF, ""},    // skin tones, after the emoji they colour
    {0xE0020, 0xE007F, ""},    // tags, after a flag
};

int put(std::string_view form, uint8_t* out) {
    for (char c : form) *out++ = static_cast<uint8_t>(c);
    return static_cast<int>(form.size());
}

}  // namespace

int cp437_form(char32_t code, uint8_t* out) {
    if (code >= kLatinFirst && code < kLatinEnd && kLatin[code - kLatinFirst] != '*') {
        out[0] = static_cast<uint8_t>(kLatin[code - kLatinFirst]);
        return 1;
    }
    for (const Form& form : kForms) {
        if (code < form.first) break;
        if (code <= form.last) return put(form.form, out);
    }
    return -1;
}

}  // namespace host
