// The sink of kivo-rooms: writes the rows of a scan to a stream in UTF-8, as
// they arrive, either as tab-separated lines or as one JSON array.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scan/room_scan.h"

namespace kivo {

enum class RowFormat { tabs, json };

class RowPrinter final : public RoomSink {
  public:
    RowPrinter(std::FILE* out, RowFormat format) : out_(out), format_(format) {}

    void appendRows(std::vector<RoomRow> rows) override;
    void finish(const ScanOutcome& outcome) override;

    // True once the scan has called finish.
    bool finished() const { return finished_; }
    const ScanOutcome& outcome() const { return outcome_; }

    // Ends the output (closes the JSON array, "[]" when there were no rows)
    // and flushes it; false when any write failed.
    bool close();

  private:
    void write(const std::string& bytes);

    std::FILE* out_;
    RowFormat format_;
    int rowsWritten_ = 0;
    bool writeFailed_ = false;
    bool finished_ = false;
    ScanOutcome outcome_;
};

}  // namespace kivo
