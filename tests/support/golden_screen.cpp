/*
 * Brings expected and actual screens into one text form, a '|', the row and a newline, so that
 * tests can compare them as plain strings. Text rows from golden(), screens and snapshots all pass
 * through row_line(), which cuts trailing blanks on both sides alike. Attribute rows skip that
 * step and keep each cell.
 */
#include "support/golden_screen.h"

#include <array>
#include <vector>

#include "pc/bios/cp437.h"

namespace quillo_test {
namespace {

std::string trim_right(std::string text) {
    // For an empty or all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string row_line(const std::string& utf8_row) {
    std::string line = "|";
    line += trim_right(utf8_row);
    return line + "\n";
}

std::string to_utf8(const std::string& cp437) {
    std::string text;
    for (char c : cp437) text += pc::cp437_to_utf8(static_cast<uint8_t>(c));
    return text;
}

char letter_for(uint8_t attribute, AttributeLegend legend) {
    // The first match wins if a legend lists an attribute twice.
    for (const AttributeLetter& entry : legend)
        if (entry.attribute == attribute) return entry.letter;
    return '?';
}

}  // namespace

std::string golden(std::string_view text) {
    std::string rows;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only the first '|' is the margin; later ones on the line belong to the row's text.
        size_t bar = line.find('|');
        if (bar != std::string_view::npos) rows += row_line(std::string(line.substr(bar + 1)));
        // Must come before remove_prefix: npos + 1 is 0, which would remove nothing and loop
        // forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return rows;
}

std::string screen_rows(const DoorResult& result, int first, int last) {
    std::string rows;
    for (int row = first; row <= last; ++row) rows += row_line(result.row_text(row));
    return rows;
}

std::string screen_rows(const pc::Screen& screen, int first, int last) {
    std::string rows;
    for (int row = first; row <= last; ++row) rows += row_line(to_utf8(screen.row_bytes(row)));
    return rows;
}

std::string snapshot_rows(std::string_view snapshot, int first, int last) {
    std::vector<std::string> lines;
    while (!snapshot.empty()) {
        size_t end = snapshot.find('\n');
        lines.emplace_back(snapshot.substr(0, end));
        if (end == std::string_view::npos) break;
        snapshot.remove_prefix(end + 1);
    }
    std::string rows;
    // Rows past the snapshot's end come out blank: "A\nB" for rows 0 to 2 gives "|A", "|B" and
    // "|".
    for (int row = first; row <= last; ++row)
        rows += row_line(static_cast<size_t>(row) < lines.size() ? lines[static_cast<size_t>(row)] : "");
    return rows;
}

std::string attribute_rows(const DoorResult& result, AttributeLegend legend, int first, int last) {
    std::string rows;
    for (int row = first; row <= last; ++row) {
        rows += "|";
        // Nothing is trimmed here, while golden() cuts trailing spaces, so a legend that uses ' '
        // as a letter would not match at a row's end.
        for (char attribute : result.attributes[static_cast<size_t>(row)])
            rows += letter_for(static_cast<uint8_t>(attribute), legend);
        rows += "\n";
    }
    return rows;
}

std::string attribute_rows(const pc::Screen& screen, AttributeLegend legend, int first, int last) {
    std::string rows;
    for (int row = first; row <= last; ++row) {
        rows += "|";
        for (int column = 0; column < pc::Screen::kColumns; ++column)
            rows += letter_for(screen.at(row, column).attr, legend);
        rows += "\n";
    }
    return rows;
}

}  // namespace quillo_test
