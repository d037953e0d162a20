#include "rooms/row_printer.h"

#include <nlohmann/json.hpp>

#include "text/codepage.h"

namespace kivo {
namespace {

void appendTabLine(std::string& out, const RoomRow& row) {
    appendGbkToUtf8(row.ordinal, out);
    out += '\t';
    appendGbkToUtf8(row.name, out);
    out += '\t';
    appendGbkToUtf8(row.address, out);
    out += '\n';
}

// Cells are texts, so every value stays a JSON string. The conversion gives
// valid UTF-8; replacing is only a guard so that dump never throws.
void appendJsonObject(std::string& out, const RoomRow& row) {
    const nlohmann::ordered_json object = {
        {"id", gbkToUtf8(row.ordinal)},
        {"sid", gbkToUtf8(row.name)},
        {"address", gbkToUtf8(row.address)},
    };
    out.append(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

void RowPrinter::appendRows(std::vector<RoomRow> rows) {
    std::string chunk;
    chunk.reserve(rows.size() * 160);
    for (const RoomRow& row : rows) {
        if (format_ == RowFormat::tabs) {
            appendTabLine(chunk, row);
        } else {
            chunk.append(rowsWritten_ == 0 ? "[\n" : ",\n");
            appendJsonObject(chunk, row);
        }
        ++rowsWritten_;
    }
    write(chunk);
}

void RowPrinter::finish(const ScanOutcome& outcome) {
    outcome_ = outcome;
    finished_ = true;
}

bool RowPrinter::close() {
    if (format_ == RowFormat::json) {
        write(rowsWritten_ == 0 ? "[]\n" : "\n]\n");
    }
    if (std::fflush(out_) != 0) {
        writeFailed_ = true;
    }
    return !writeFailed_;
}

void RowPrinter::write(const std::string& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
        writeFailed_ = true;
    }
}

}  // namespace kivo
