/*
 * Table model over the favourites the latest scan missed, shaped like the room list. data gives
 * the last-seen time, name and address as text, greys every row, and answers the sid and offline
 * roles so views can play these rows and know they are offline. setRooms replaces the contents by
 * removing and inserting rows.
 */
#include "app/offline_favourites_model.h"

#include <QColor>
#include <QDateTime>

#include "app/room_roles.h"
#include "scan/room_constants.h"

namespace kivo {

QString lastSeenText(std::int64_t seconds, bool withYear) {
    // Zero or negative means never seen, shown as a dash instead of a 1970 date.
    if (seconds <= 0) {
        return QStringLiteral("—");
    }
    // Local time; the year appears only where withYear asks for it, as in the tooltip.
    return QDateTime::fromSecsSinceEpoch(seconds).toString(
        withYear ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("MM-dd HH:mm"));
}

int OfflineFavouritesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rooms_.size());
}

int OfflineFavouritesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : roomColumnCount;
}

QVariant OfflineFavouritesModel::data(const QModelIndex& index, int role) const {
    // A column outside RoomColumn's cases falls out of the switch and gets an empty value.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Favourite& room = rooms_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (static_cast<RoomColumn>(index.column())) {
                // The ordinal column carries the last-seen time, since these rows have no place in
                // page order.
                case RoomColumn::ordinal:
                    return lastSeenText(room.lastSeen);
                case RoomColumn::name:
                    return QString::fromStdString(room.name);
                case RoomColumn::address:
                    return QString::fromStdString(room.address);
                case RoomColumn::count:
                    break;
            }
            return {};
        case Qt::ForegroundRole:
            return QColor(Qt::gray);
        case Qt::ToolTipRole:
            return QString(QStringLiteral("不在最新列表中，最后见到：") +
                           lastSeenText(room.lastSeen, true));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case sidRole:
            return QString::fromStdString(room.sid);
        case offlineRole:
            return true;
        default:
            return {};
    }
}

// Rows go and come rather than the model being reset: a reset here resets
// the whole list above it, taking the user's selection with it.
void OfflineFavouritesModel::setRooms(std::vector<Favourite> rooms) {
    // An unchanged list sends no signals, so views and selections stay as they are.
    if (rooms == rooms_) {
        return;
    }
    // Removal and insertion are separate brackets: three rows replaced by two remove 0..2, then
    // insert 0..1.
    if (!rooms_.empty()) {
        beginRemoveRows({}, 0, rowCount() - 1);
        rooms_.clear();
        endRemoveRows();
    }
    if (!rooms.empty()) {
        beginInsertRows({}, 0, static_cast<int>(rooms.size()) - 1);
        // Assigned inside the bracket so the row count matches the announced insertion.
        rooms_ = std::move(rooms);
        endInsertRows();
    }
}

}  // namespace kivo
