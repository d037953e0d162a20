/*
 * Keeps one BrowserState in memory, read once from a StateFile when a path is given. Each changing
 * method edits the state through the free kivo:: function of the same name, then changed() writes
 * it through save() and emits the signals for what it touched. save() takes the state the file
 * hands back and adopts it, emitting signals when the favourites or history in it differ from
 * ours. Without a file, save() returns at once and the state lives only in memory.
 */
#include "app/browser_store.h"

#include <QDateTime>

#include "store/state_json.h"

namespace kivo {

std::int64_t secondsNow() {
    return QDateTime::currentSecsSinceEpoch();
}

BrowserStore::BrowserStore(QObject* parent) : QObject(parent) {}

BrowserStore::BrowserStore(const std::filesystem::path& path, QObject* parent)
    : QObject(parent), file_(std::make_unique<StateFile>(path)) {
    StateLoad load = file_->load();
    state_ = std::move(load.state);
    if (load.setAside) {
        // The message names the load problem as %1 and, as %2, the set-aside path, or a note that
        // renaming failed when that path is empty.
        loadProblem_ = QStringLiteral("设置文件无法读取（%1），已另存为 %2，设置已重新开始。")
                           .arg(QString::fromStdString(load.problem),
                                load.setAsidePath.empty()
                                    ? QStringLiteral("（无法改名）")
                                    : QString::fromStdString(load.setAsidePath.string()));
    }
}

BrowserStore::~BrowserStore() = default;

bool BrowserStore::isFavourite(const std::string& sid) const {
    return findFavourite(state_, sid) != nullptr;
}

bool BrowserStore::toggleFavourite(const Favourite& room) {
    // The kivo:: prefix is needed: inside the class the member's name hides the free function,
    // whose arguments would not fit the member.
    const bool now = kivo::toggleFavourite(state_, room, secondsNow());
    // Saves every time, since a toggle always adds or removes a favourite.
    changed(true, false);
    return now;
}

int BrowserStore::importFavourites(const std::vector<Favourite>& imported) {
    const int added = kivo::importFavourites(state_, imported);
    // Importing only rooms already present adds nothing, so nothing is written and no signal goes
    // out.
    if (added > 0) {
        changed(true, false);
    }
    return added;
}

void BrowserStore::recordPlay(HistoryEntry played) {
    kivo::recordPlay(state_, std::move(played));
    changed(false, true);
}

void BrowserStore::clearHistory() {
    state_.history.clear();
    changed(false, true);
}

void BrowserStore::noteListedRooms(const std::vector<ListedRoom>& rooms) {
    // The free function reports nothing, so a copy taken before is compared after; the file is
    // written only when the favourites really moved.
    const auto before = state_.favourites;
    kivo::noteListedRooms(state_, rooms, secondsNow());
    if (before != state_.favourites) {
        changed(true, false);
    }
}

void BrowserStore::changed(bool favourites, bool history) {
    // Saving first means the signals go out after the file's state is adopted, though save()
    // itself may already have emitted the same signal.
    save();
    if (favourites) {
        emit favouritesChanged();
    }
    if (history) {
        emit historyChanged();
    }
}

void BrowserStore::save() {
    if (!file_) {
        return;
    }
    Outcome<BrowserState> saved = file_->save(state_);
    // On failure the in-memory state is kept, so the change survives until a later save succeeds.
    if (!saved) {
        saveProblem_ = QString::fromStdString(saved.reason());
        return;
    }
    saveProblem_.clear();
    // Compared before the move, since afterwards state_ would always equal the saved value.
    const bool othersFavourites = saved.value().favourites != state_.favourites;
    const bool othersHistory = saved.value().history != state_.history;
    state_ = std::move(saved.value());
    if (othersFavourites) {
        emit favouritesChanged();
    }
    if (othersHistory) {
        emit historyChanged();
    }
}

}  // namespace kivo
