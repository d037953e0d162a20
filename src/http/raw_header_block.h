// Collects the header block of the response a transfer finally reads, from
// header lines as they arrive: interim (1xx) and followed-redirect responses
// pass through first, and chunked trailers may come after the body.
#pragma once

#include <string_view>

#include "text/text.h"

namespace kivo {

class RawHeaderBlock {
  public:
    // One received line, with or without its line end.
    void addLine(std::string_view line);
    // True once the blank line ending the latest block has arrived.
    bool complete() const { return complete_; }
    // The latest block, each line ended by "\r\n", the closing blank line
    // included; empty until that block is complete.
    Text text() const { return complete_ ? text_ : Text(); }
    void clear();

  private:
    Text text_;
    bool complete_ = false;
};

}  // namespace kivo
