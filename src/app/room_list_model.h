// The rows of the room list: one GBK cell per RoomColumn, converted for display
// only when a row is painted.
#pragma once

#include <QAbstractTableModel>
#include <string_view>
#include <vector>

#include "scan/room_constants.h"

namespace kivo {

// The room number of a row: its name without roomNameSuffix (the whole
// name when it does not end in it).
std::string_view roomNumber(const RoomRow& row);

class RoomListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void append(std::vector<RoomRow> rows);
    // The text of (row, column); the empty text for a row that does not exist.
    Text cellText(int row, RoomColumn column) const;

  private:
    std::vector<RoomRow> rows_;
};

}  // namespace kivo
