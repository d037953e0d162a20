#include "app/room_list_model.h"

#include <iterator>

#include "app/qt_text.h"

namespace kivo {

int RoomListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RoomListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant RoomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return toQString(cellText(index.row(), index.column()));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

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
    switch (section) {
        case 0:
            return QStringLiteral("id");
        case 1:
            return QStringLiteral("sid");
        case 2:
            return toQString("\xb5\xd8\xd6\xb7");  // "地址"
        default:
            return {};
    }
}

void RoomListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void RoomListModel::append(std::vector<RoomRow> rows) {
    if (rows.empty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
}

Text RoomListModel::cellText(int row, int column) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const RoomRow& cells = rows_[static_cast<size_t>(row)];
    switch (column) {
        case 0:
            return cells.ordinal;
        case 1:
            return cells.name;
        case 2:
            return cells.address;
        default:
            return {};
    }
}

}  // namespace kivo
