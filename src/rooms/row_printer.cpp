#include "rooms/row_printer.h"

#include <array>

#include <nlohmann/json.hpp>

#include "text/codepage.h"

namespace kivo {
namespace {

// The columns in the order they are printed, with their JSON keys.
struct PrintedColumn {
    RoomColumn column;
    const char* jsonKey;
};
constexpr std::array<PrintedColumn, roomColumnCount> printedColumns = {{
    {RoomColumn::ordinal, "id"},
    {RoomColumn::name, "sid"},
    {RoomColumn::address, "address"},
}};

void appendTabLine(std::string& out, const RoomRow& row) {
    for (const PrintedColumn& printed : printedColumns) {
        if (&printed != &printedColumns.front()) {
            out += '\t';
        }
        appendGbkToUtf8(roomCell(row, printed.column), out);
    }
    out += '\n';
}

// Cells are texts, so every value stays a JSON string. The conversion gives
// valid UTF-8; replacing is only a guard so that dump never throws.
void appendJsonObject(std::string& out, const RoomRow& row) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const PrintedColumn& printed : printedColumns) {
        object[printed.jsonKey] = gbkToUtf8(roomCell(row, printed.column));
    }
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
