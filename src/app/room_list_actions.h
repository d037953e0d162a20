// Everything the room list window does beyond its list and button, as
// actions with their keys: the window's context menu lists them all, and
// their keys work anywhere in the window.
#pragma once

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;

namespace kivo {

class RoomListWindow;

class RoomListActions : public QObject {
    Q_OBJECT

  public:
    explicit RoomListActions(RoomListWindow* window);

    // The window's context menu, made afresh: its texts follow the selection
    // and the history.
    QMenu* makeMenu(QWidget* parent);
    // The rooms played last, newest first, and the action clearing them.
    QMenu* makeHistoryMenu(QWidget* parent);

    QAction* favourite() const { return favourite_; }
    QAction* favouritesOnly() const { return favouritesOnly_; }
    QAction* clearHistory() const { return clearHistory_; }
    // The automatic refresh choice for minutes (0: off), or null.
    QAction* refreshEvery(int minutes) const;
    void showRefreshMinutes(int minutes);

    void exportFavourites();
    void importFavourites();

  private:
    QAction* add(const QString& text, const QKeySequence& key);
    void popUpHistory();

    RoomListWindow* window_;
    QAction* play_ = nullptr;
    QAction* favourite_ = nullptr;
    QAction* favouritesOnly_ = nullptr;
    QAction* find_ = nullptr;
    QAction* refresh_ = nullptr;
    QAction* history_ = nullptr;
    QAction* clearHistory_ = nullptr;
    QAction* export_ = nullptr;
    QAction* import_ = nullptr;
    QList<QAction*> sorts_;
    QActionGroup* refreshGroup_ = nullptr;
};

}  // namespace kivo
