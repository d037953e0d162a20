// The favourites that the latest scan did not list, as rows shaped like the
// room list's (when last seen, name, address), shown greyed in the
// favourites view so that they can still be played.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "store/browser_state.h"

namespace kivo {

class OfflineFavouritesModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRooms(std::vector<Favourite> rooms);
    // The favourite of row; row must exist.
    const Favourite& room(int row) const { return rooms_[static_cast<size_t>(row)]; }

  private:
    std::vector<Favourite> rooms_;
};

// "MM-dd HH:mm" of a time in seconds since the epoch, local time; "—" for 0.
QString lastSeenText(std::int64_t seconds, bool withYear = false);

}  // namespace kivo
