// The room browser's favourites, history and settings while the program
// runs, written to the settings file as they change (favourites, history)
// and when the program ends (the rest). Without a file (--no-settings, or
// tests) it keeps them for this run only and writes nothing.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

#include "store/browser_state.h"
#include "store/state_file.h"

namespace kivo {

class BrowserStore : public QObject {
    Q_OBJECT

  public:
    // Kept in memory only.
    explicit BrowserStore(QObject* parent = nullptr);
    // Read from the file at path (made when first written).
    explicit BrowserStore(const std::filesystem::path& path, QObject* parent = nullptr);
    ~BrowserStore() override;

    const BrowserState& state() const { return state_; }
    bool keepsAFile() const { return file_ != nullptr; }
    // What the user is told once about the file as it was found: set aside
    // because it could not be read; empty when all was well.
    QString loadProblem() const { return loadProblem_; }
    // Why the file could not be written last; empty when it was.
    QString saveProblem() const { return saveProblem_; }

    bool isFavourite(const std::string& sid) const;
    // Stars or unstars the room; answers whether it is a favourite now.
    bool toggleFavourite(const Favourite& room);
    // Answers how many favourites were added.
    int importFavourites(const std::vector<Favourite>& imported);
    void recordPlay(HistoryEntry played);
    void clearHistory();
    void noteListedRooms(const std::vector<ListedRoom>& rooms);
    // Settings change often (a window moved); they are written by save().
    BrowserSettings& settings() { return state_.settings; }

    // Writes the state now (nothing without a file); takes the other
    // programs' changes in, announcing them.
    void save();

  signals:
    void favouritesChanged();
    void historyChanged();

  private:
    void changed(bool favourites, bool history);

    std::unique_ptr<StateFile> file_;
    BrowserState state_;
    QString loadProblem_;
    QString saveProblem_;
};

// Seconds since the epoch now.
std::int64_t secondsNow();

}  // namespace kivo
