// A scan's sink that keeps what the scan handed over, for the scan tests
// (header only: its users link kivo_scan).
#pragma once

#include <iterator>
#include <vector>

#include "scan/room_scan.h"

namespace kivo::test {

struct RecordingSink : RoomSink {
    std::vector<RoomRow> rows;
    std::vector<ScanOutcome> finishes;
    int batches = 0;

    void appendRows(std::vector<RoomRow> batch) override {
        ++batches;
        rows.insert(rows.end(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
    }
    void finish(const ScanOutcome& outcome) override { finishes.push_back(outcome); }

    std::vector<Text> names() const {
        std::vector<Text> result;
        for (const RoomRow& row : rows) {
            result.push_back(row.name);
        }
        return result;
    }
};

}  // namespace kivo::test
