/*
 * Holds the scanned rooms as a vector that grows by whole batches and is emptied with a model
 * reset, and shows them as a flat table. Cells stay GBK Text and are turned into QString only when
 * data is asked for a display role. sidRole gives the room number taken from the name, and
 * offlineRole is false for every row here.
 */
#include "app/room_list_model.h"

#include <iterator>

#include "app/qt_text.h"
#include "app/room_roles.h"

namespace kivo {

// The view points into row.name, so callers must copy it before that row, even a temporary one,
// goes away.
std::string_view roomNumber(const RoomRow& row) {
    std::string_view name = row.name;
    if (name.ends_with(roomNameSuffix)) {
        name.remove_suffix(roomNameSuffix.size());
    }
    return name;
}

int RoomListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RoomListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : roomColumnCount;
}

QVariant RoomListModel::data(const QModelIndex& index, int role) const {
    // Rows past the end and columns outside RoomColumn give an empty QVariant; isValid already
    // rules out negative rows.
    if (!index.isValid() || index.row() >= rowCount() || index.column() < 0 ||
        index.column() >= roomColumnCount) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return toQString(cellText(index.row(), static_cast<RoomColumn>(index.column())));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case sidRole:
            return toQString(roomNumber(rows_[static_cast<size_t>(index.row())]));
        case offlineRole:
            return false;
        default:
            return {};
    }
}

// Only horizontal headers carry text and alignment.
QVariant RoomListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (static_cast<RoomColumn>(section)) {
        case RoomColumn::ordinal:
            return QStringLiteral("id");
        case RoomColumn::name:
            return QStringLiteral("sid");
        case RoomColumn::address:
            return toQString("\xb5\xd8\xd6\xb7");  // "地址"
        // count is the number of columns rather than a column, so it has no header text.
        case RoomColumn::count:
            break;
    }
    return {};
}

void RoomListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void RoomListModel::append(std::vector<RoomRow> rows) {
    // An empty batch returns early because an insert range whose last row comes before its first
    // is invalid. Appending 3 rows to 10 announces rows 10 to 12.
    if (rows.empty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
}

Text RoomListModel::cellText(int row, RoomColumn column) const {
    // A missing row gives empty Text, which callers that scan every row rely on.
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return roomCell(rows_[static_cast<size_t>(row)], column);
}

}  // namespace kivo
