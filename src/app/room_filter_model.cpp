/*
 * Filters and sorts the room list's rows over a source model it never changes. A row passes by its
 * offline flag, the favourites-only view and a folded search text matched against its name or sid.
 * Rows sort with online rows before offline ones, and digit runs compare as numbers. Each setter
 * stores its state and calls invalidateFilter, so the proxy runs filterAcceptsRow again. data adds
 * a star and a tooltip for favourites in the ordinal column.
 */
#include "app/room_filter_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include "app/room_roles.h"
#include "scan/room_constants.h"

namespace kivo {
namespace {

// Ten points alternate between radius 7.5 and 3.2 around the centre (8, 8), starting straight up
// at -π/2 and stepping 36 degrees.
QIcon starIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? 7.5 : 3.2;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(8 + radius * qCos(angle), 8 + radius * qSin(angle));
        i == 0 ? star.moveTo(point) : star.lineTo(point);
    }
    star.closeSubpath();
    painter.setPen(QPen(QColor(176, 120, 0), 1));
    painter.setBrush(QColor(255, 196, 0));
    painter.drawPath(star);
    return QIcon(pixmap);
}

// Digits without leading zeros; a number of any length compares by length
// first, then digit by digit.
QStringView significantDigits(QStringView digits) {
    qsizetype start = 0;
    // At least one digit is kept, so "000" becomes "0" and "007" becomes "7".
    while (start + 1 < digits.size() && digits[start] == u'0') {
        ++start;
    }
    return digits.mid(start);
}

QStringView leadingDigits(QStringView text) {
    qsizetype end = 0;
    // Only ASCII digits count, because isDigit alone also accepts full-width and other scripts'
    // digits.
    while (end < text.size() && text[end].isDigit() && text[end].unicode() < 0x80) {
        ++end;
    }
    return text.left(end);
}

// The longer significant run is the larger, and equal lengths compare character by character, so
// "9" < "10" and "010" equals "10". Text with no leading digits sorts before any number.
int compareNumbers(QStringView a, QStringView b) {
    a = significantDigits(leadingDigits(a));
    b = significantDigits(leadingDigits(b));
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

}  // namespace

RoomFilterModel::RoomFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent), star_(starIcon()) {
    setDynamicSortFilter(true);
}

QString RoomFilterModel::searchForm(const QString& text) {
    QString folded = text;
    for (QChar& c : folded) {
        const char16_t unit = c.unicode();
        // U+FF01 to U+FF5E map to U+0021 to U+007E by subtracting 0xFEE0, so U+FF21 becomes 'A'.
        if (unit >= 0xFF01 && unit <= 0xFF5E) {
            c = QChar(static_cast<char16_t>(unit - 0xFEE0));
        } else if (unit == 0x3000) {
            c = QChar(u' ');
        }
    }
    return folded.toLower();
}

void RoomFilterModel::setSearchText(const QString& text) {
    if (text == search_) {
        return;
    }
    search_ = text;
    // Rows are matched against the trimmed, folded form, so a search of spaces only shows every
    // row.
    searchForm_ = searchForm(text).trimmed();
    invalidateFilter();
}

void RoomFilterModel::setFavourites(QSet<QString> sids) {
    favourites_ = std::move(sids);
    invalidateFilter();
    // Every row's star may change even when the filter keeps the same rows, so the whole first
    // column is announced; the guard skips an empty model.
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
    }
}

void RoomFilterModel::setFavouritesOnly(bool only) {
    if (only != favouritesOnly_) {
        favouritesOnly_ = only;
        invalidateFilter();
    }
}

QVariant RoomFilterModel::data(const QModelIndex& index, int role) const {
    if (index.column() == columnIndex(RoomColumn::ordinal) &&
        (role == Qt::DecorationRole || role == Qt::ToolTipRole)) {
        const bool favourite = isFavourite(index.data(sidRole).toString());
        if (role == Qt::DecorationRole) {
            return favourite ? QVariant(star_) : QVariant();
        }
        // Offline favourites fall through to the source's own tooltip.
        if (favourite && !index.data(offlineRole).toBool()) {
            return QStringLiteral("已收藏");
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

bool RoomFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex name =
        sourceModel()->index(sourceRow, columnIndex(RoomColumn::name), sourceParent);
    const bool offline = name.data(offlineRole).toBool();
    // Offline rows are shown only in the favourites-only view.
    if (offline && !favouritesOnly_) {
        return false;
    }
    const QString sid = name.data(sidRole).toString();
    if (favouritesOnly_ && !favourites_.contains(sid)) {
        return false;
    }
    if (searchForm_.isEmpty()) {
        return true;
    }
    // The name is folded as the search text is, while the sid is matched as it stands.
    return searchForm(name.data(Qt::DisplayRole).toString()).contains(searchForm_) ||
           sid.contains(searchForm_);
}

bool RoomFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const bool leftOffline = left.data(offlineRole).toBool();
    const bool rightOffline = right.data(offlineRole).toBool();
    if (leftOffline != rightOffline) {
        // In ascending order, online rows come before offline ones.
        return rightOffline;
    }
    switch (static_cast<RoomColumn>(left.column())) {
        case RoomColumn::ordinal:
            if (!leftOffline) {
                return compareNumbers(left.data().toString(), right.data().toString()) < 0;
            }
            break;
        case RoomColumn::name:
            // Names compare by their sid's leading number first, and ties fall to the display
            // text.
            if (const int byNumber =
                    compareNumbers(left.data(sidRole).toString(), right.data(sidRole).toString())) {
                return byNumber < 0;
            }
            break;
        default:
            break;
    }
    return left.data().toString() < right.data().toString();
}

}  // namespace kivo
