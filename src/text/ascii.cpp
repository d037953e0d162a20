#include "text/ascii.h"

namespace kivo {

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiToLower(c);
    }
    return out;
}

}  // namespace kivo
