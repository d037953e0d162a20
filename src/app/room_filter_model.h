// The rows the room list shows, over the scan's rows and the offline
// favourites: filtered by a search text and the favourites-only view,
// sorted by a column or left in page order, favourites marked in the first
// column. The scan's rows themselves are never changed.
#pragma once

#include <QIcon>
#include <QSet>
#include <QSortFilterProxyModel>

namespace kivo {

class RoomFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit RoomFilterModel(QObject* parent = nullptr);

    // Rows whose name or room number holds text, ignoring case and the
    // full-width forms of ASCII; the empty text shows every row.
    void setSearchText(const QString& text);
    QString searchText() const { return search_; }
    void setFavourites(QSet<QString> sids);
    bool isFavourite(const QString& sid) const { return favourites_.contains(sid); }
    // Only favourites, the offline ones among them; otherwise offline
    // favourites are not shown.
    void setFavouritesOnly(bool only);
    bool favouritesOnly() const { return favouritesOnly_; }

    QVariant data(const QModelIndex& index, int role) const override;

    // text as the search compares it: full-width ASCII and the ideographic
    // space as their ASCII forms, lower case.
    static QString searchForm(const QString& text);

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    // Numbers (the ordinal, the room number of a name) compare as numbers
    // of any length; offline favourites come after the listed rooms.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    QString search_;
    QString searchForm_;
    QSet<QString> favourites_;
    bool favouritesOnly_ = false;
    QIcon star_;
};

}  // namespace kivo
