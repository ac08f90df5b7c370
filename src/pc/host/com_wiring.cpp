/*
 * Checks the wirings given for COM1 to COM4 and refuses a non-empty one with an error text.
 */
#include "pc/host/com_wiring.h"

namespace pc::host {

bool stdio_is_wired(const Options& options) {
    // Matching the prefix alone also catches forms with a suffix, such as stdio@3E8,5.
    for (const std::string& wiring : options.com)
        if (wiring.rfind("stdio", 0) == 0) return true;
    return false;
}

bool wire_com_ports(Machine&, RealHost&, const Options& options, std::string* error) {
    for (const std::string& wiring : options.com) {
        if (!wiring.empty()) {
            *error = "serial ports are not supported yet";
            return false;
        }
    }
    return true;
}

}  // namespace pc::host
