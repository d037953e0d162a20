#include "http/raw_header_block.h"

namespace kivo {

void RawHeaderBlock::addLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // A status line after a complete block starts the next response; any
    // other line after it is a trailer and not part of the header block.
    if (line.starts_with("HTTP/") && (complete_ || text_.empty())) {
        text_.clear();
        complete_ = false;
    } else if (complete_ || text_.empty()) {
        return;
    }
    text_.append(line);
    text_.append("\r\n");
    complete_ = line.empty();
}

void RawHeaderBlock::clear() {
    text_.clear();
    complete_ = false;
}

}  // namespace kivo
