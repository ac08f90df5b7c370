// (placeholder until the terminal lands)
#pragma once
#include <memory>
#include <string>
#include "pc/keyboard.h"
#include "pc/screen.h"
namespace pc::host {
// Reports that there is no local screen: open() returns null and puts the reason in *why_not, so
// the caller must test the pointer before using it.
class Terminal {
public:
    static std::unique_ptr<Terminal> open(std::string* why_not) { *why_not = "no terminal support yet"; return nullptr; }
    int input_fd() const { return -1; }
    void read_keys(Keyboard&) {}
    bool has_pending_keys() const { return false; }
    void render(const Screen&) {}
    void bell() {}
    void suspend() {}
    void resume() {}
};
}  // namespace pc::host
