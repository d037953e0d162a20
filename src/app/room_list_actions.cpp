/*
 * Builds the room list window's actions and assembles them on demand into a context menu and a
 * history menu. Each action is owned by the window and added to it, so its shortcut works anywhere
 * in the window even while no menu is open. Menus are rebuilt on every popup, so their enabled
 * states and texts follow the selection, the store and the history at that moment. The file
 * actions touch the store only after a whole file has been read and parsed.
 */
#include "app/room_list_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QTableView>

#include "app/browser_store.h"
#include "app/offline_favourites_model.h"
#include "app/room_filter_model.h"
#include "app/room_list_window.h"
#include "store/state_json.h"
#include "text/codepage.h"

namespace kivo {
namespace {

// A favourites file is a few hundred bytes a room.
constexpr qint64 maxFavouritesFileBytes = 16 << 20;

}  // namespace

RoomListActions::RoomListActions(RoomListWindow* window) : QObject(window), window_(window) {
    play_ = add(QStringLiteral("播放"), {});
    play_->setShortcutVisibleInContextMenu(true);
    connect(play_, &QAction::triggered, window, &RoomListWindow::onRoomDoubleClicked);
    favourite_ = add(QStringLiteral("收藏"), QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(favourite_, &QAction::triggered, window, &RoomListWindow::toggleSelectedFavourite);
    favouritesOnly_ = add(QStringLiteral("只看收藏"), QKeySequence(Qt::CTRL | Qt::Key_B));
    favouritesOnly_->setCheckable(true);
    connect(favouritesOnly_, &QAction::toggled, window, &RoomListWindow::setFavouritesOnly);
    find_ = add(QStringLiteral("查找"), QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find_, &QAction::triggered, window, &RoomListWindow::focusSearch);
    // F5 has its own shortcut on the window; the menu only shows it.
    refresh_ = add(QStringLiteral("刷新\tF5"), {});
    connect(refresh_, &QAction::triggered, window, &RoomListWindow::onRefreshClicked);

    const QStringList columns{QStringLiteral("id"), QStringLiteral("sid"), QStringLiteral("地址")};
    for (int column = 0; column < columns.size(); ++column) {
        // Ctrl+1 to Ctrl+3 follow the columns' order, because the key codes for digits are
        // consecutive.
        QAction* sort = add(QStringLiteral("按 %1 排序").arg(columns[column]),
                            QKeySequence(Qt::CTRL | (Qt::Key_1 + column)));
        connect(sort, &QAction::triggered, window, [window, column] { window->cycleSort(column); });
        sorts_.append(sort);
    }

    // The group makes the interval choices exclusive. Each choice keeps its minutes in data so
    // refreshEvery can find it, and 0 labels the off choice.
    refreshGroup_ = new QActionGroup(this);
    for (const int minutes : refreshIntervals) {
        QAction* every = refreshGroup_->addAction(
            minutes == 0 ? QStringLiteral("关闭") : QStringLiteral("每 %1 分钟").arg(minutes));
        every->setCheckable(true);
        every->setData(minutes);
        // triggered fires only on the user's choice, not on setChecked, so showRefreshMinutes does
        // not call back into setRefreshMinutes.
        connect(every, &QAction::triggered, window,
                [window, minutes] { window->setRefreshMinutes(minutes); });
    }

    history_ = add(QStringLiteral("最近播放…"), QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(history_, &QAction::triggered, this, &RoomListActions::popUpHistory);
    clearHistory_ =
        add(QStringLiteral("清除最近播放"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    connect(clearHistory_, &QAction::triggered, window,
            [window] { window->store()->clearHistory(); });
    export_ = add(QStringLiteral("导出收藏…"), {});
    connect(export_, &QAction::triggered, this, &RoomListActions::exportFavourites);
    import_ = add(QStringLiteral("导入收藏…"), {});
    connect(import_, &QAction::triggered, this, &RoomListActions::importFavourites);
}

// An empty key sequence sets no shortcut.
QAction* RoomListActions::add(const QString& text, const QKeySequence& key) {
    auto* action = new QAction(text, window_);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    window_->addAction(action);
    return action;
}

// Null when no choice holds minutes, and showRefreshMinutes then leaves the check as it was.
QAction* RoomListActions::refreshEvery(int minutes) const {
    for (QAction* action : refreshGroup_->actions()) {
        if (action->data().toInt() == minutes) {
            return action;
        }
    }
    return nullptr;
}

void RoomListActions::showRefreshMinutes(int minutes) {
    if (QAction* action = refreshEvery(minutes)) {
        action->setChecked(true);
    }
}

QMenu* RoomListActions::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<PlayableRoom> selected = window_->selectedRoom();
    play_->setEnabled(selected.has_value());
    // Play has no shortcut of its own, so the text after the tab only displays Enter.
    play_->setText(QStringLiteral("播放\tEnter"));
    // A room without a sid cannot be starred.
    favourite_->setEnabled(selected && !selected->sid.empty());
    favourite_->setText(selected && window_->store()->isFavourite(selected->sid)
                            ? QStringLiteral("取消收藏")
                            : QStringLiteral("收藏"));
    menu->addAction(play_);
    menu->addAction(favourite_);
    menu->addSeparator();
    menu->addAction(find_);
    menu->addAction(favouritesOnly_);
    QMenu* sort = menu->addMenu(QStringLiteral("排序（再按一次倒序，第三次恢复页面顺序）"));
    sort->addActions(sorts_);
    menu->addSeparator();
    menu->addAction(refresh_);
    QMenu* every = menu->addMenu(QStringLiteral("自动刷新"));
    every->addActions(refreshGroup_->actions());
    menu->addSeparator();
    // The history submenu is a child of menu, so it goes when the self-deleting menu closes.
    QMenu* history = makeHistoryMenu(menu);
    history->setTitle(QStringLiteral("最近播放\tCtrl+H"));
    menu->addMenu(history);
    menu->addAction(export_);
    menu->addAction(import_);
    return menu;
}

QMenu* RoomListActions::makeHistoryMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("最近播放"), parent);
    const auto& history = window_->store()->state().history;
    for (const HistoryEntry& entry : history) {
        QAction* item = menu->addAction(QString::fromStdString(entry.name) + u'\t' +
                                        lastSeenText(entry.playedAt));
        connect(item, &QAction::triggered, window_, [window = window_, entry] {
            // The entry is captured by value, and its UTF-8 address and name become GBK, the form
            // the program's texts take.
            window->playRoom({utf8ToGbk(entry.address), utf8ToGbk(entry.name), {}});
        });
    }
    if (history.empty()) {
        menu->addAction(QStringLiteral("（无）"))->setEnabled(false);
    }
    menu->addSeparator();
    // clearHistory_ also carries Ctrl+Shift+Delete. Its enabled state is set only here, so the key
    // follows the history as it stood when a history menu was last built.
    clearHistory_->setEnabled(!history.empty());
    menu->addAction(clearHistory_);
    return menu;
}

void RoomListActions::popUpHistory() {
    // This copy deletes itself on close and pops up at the room list's top left corner.
    QMenu* menu = makeHistoryMenu(window_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QTableView* list = window_->roomList();
    menu->popup(list->mapToGlobal(list->rect().topLeft()));
}

void RoomListActions::exportFavourites() {
    const QString path = QFileDialog::getSaveFileName(window_, QStringLiteral("导出收藏"),
                                                      QStringLiteral("kivo-live-favourites.json"),
                                                      QStringLiteral("JSON (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path);  // written whole or not at all
    const std::string text = kivo::exportFavourites(window_->store()->state());
    // A short write counts as a failure, and without a commit the file on disk stays as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        QMessageBox::warning(window_, QStringLiteral("导出收藏"),
                             QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
    }
}

void RoomListActions::importFavourites() {
    const QString path = QFileDialog::getOpenFileName(window_, QStringLiteral("导入收藏"), {},
                                                      QStringLiteral("JSON (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else if (file.size() > maxFavouritesFileBytes) {
        problem = QStringLiteral("文件太大");
    } else {
        // The read is capped at the same 16 MiB limit in case the file grew after the size check.
        const QByteArray bytes = file.read(maxFavouritesFileBytes);
        const auto parsed = parseFavouritesFile(std::string_view(bytes.data(), bytes.size()));
        if (!parsed) {
            // A parse failure shows its reason and imports nothing.
            problem = QString::fromStdString(parsed.reason());
        } else {
            const int added = window_->store()->importFavourites(parsed.value());
            QMessageBox::information(window_, QStringLiteral("导入收藏"),
                                     QStringLiteral("新增 %1 个收藏。").arg(added));
            return;
        }
    }
    // An open, size or parse failure each ends in this warning naming the file.
    QMessageBox::warning(window_, QStringLiteral("导入收藏"),
                         QStringLiteral("无法导入 %1：%2").arg(path, problem));
}

}  // namespace kivo
