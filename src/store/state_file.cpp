/*
 * Keeps the browser state in one JSON file, guarded by an exclusive flock on a sibling ".lock"
 * file while a process reads, merges and writes. load reads the file, remembers what it read as
 * base_, and moves a damaged or oversized file aside. save rereads the file, merges base_, the
 * caller's state and whatever was on disk, writes the result into the document as parsed, then
 * replaces the file through a synced temporary file and a rename.
 */
#include "store/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "store/state_json.h"
#include "store/state_merge.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads errno at the call, so it must run right after the system call that failed.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// One owner for a file descriptor.
class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller so that save can check the result of close itself; the
    // destructor then closes nothing.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Held while a program reads, merges and writes the file.
class FileLock {
  public:
    explicit FileLock(const fs::path& lockPath)
        : handle_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (handle_.get() >= 0) {
            // Retries only when a signal interrupts the wait; any other error leaves the file
            // unlocked.
            while (::flock(handle_.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    // The lock file goes with its close.

  private:
    FileHandle handle_;
};

enum class ReadResult { read, missing, failed };

// Reads at most maxStateFileBytes; a larger file is a failure.
ReadResult readBounded(const fs::path& path, std::string& out, std::string& problem) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        // A missing file is told apart from a failure, so a first run is not treated as damage.
        if (errno == ENOENT) {
            return ReadResult::missing;
        }
        problem = errnoText("cannot open " + path.string());
        return ReadResult::failed;
    }
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            problem = errnoText("cannot read " + path.string());
            return ReadResult::failed;
        }
        if (n == 0) {
            return ReadResult::read;
        }
        out.append(buffer, static_cast<size_t>(n));
        // Checked after each append, so at most maxStateFileBytes plus one buffer's worth of bytes
        // is ever held.
        if (out.size() > maxStateFileBytes) {
            problem = "larger than " + std::to_string(maxStateFileBytes) + " bytes";
            return ReadResult::failed;
        }
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure so that the loop cannot spin forever.
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// The document the file holds, and the state read from it.
struct Parsed {
    json document;
    BrowserState state;
};

Outcome<Parsed> parse(const std::string& text) {
    // With exceptions off, bad input yields a discarded value instead of throwing.
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return Failure{"not valid JSON (cut short or damaged)"};
    }
    Outcome<BrowserState> state = readState(document);
    if (!state) {
        return Failure{state.reason()};
    }
    return Parsed{std::move(document), std::move(state.value())};
}

// Moves an unreadable file out of the way under a name not taken yet.
fs::path setAside(const fs::path& path) {
    // Tries ".unreadable-1" up to ".unreadable-999"; the empty path means every name was taken or
    // the rename failed.
    for (int n = 1; n < 1000; ++n) {
        fs::path aside = path;
        aside += ".unreadable-" + std::to_string(n);
        std::error_code error;
        // A name whose existence cannot be checked is skipped like a taken one.
        if (fs::exists(aside, error) || error) {
            continue;
        }
        fs::rename(path, aside, error);
        return error ? fs::path() : aside;
    }
    return {};
}

fs::path lockPathOf(const fs::path& path) {
    fs::path lock = path;
    // For example, "settings.json" locks through "settings.json.lock".
    lock += ".lock";
    return lock;
}

}  // namespace

fs::path defaultStateFilePath() {
    fs::path config;
    // Only absolute paths count: an empty or relative XDG_CONFIG_HOME falls back to HOME, and the
    // empty path means neither is usable.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        config = fs::path(home) / ".config";
    } else {
        return {};
    }
    return config / "kivo-live" / "settings.json";
}

StateFile::StateFile(fs::path path) : path_(std::move(path)) {}

StateLoad StateFile::load() {
    StateLoad result;
    std::error_code error;
    // The error is ignored here; if the directory is missing, the read below reports it as a
    // missing file.
    fs::create_directories(path_.parent_path(), error);
    const FileLock lock(lockPathOf(path_));
    std::string text;
    std::string problem;
    switch (readBounded(path_, text, problem)) {
        case ReadResult::missing:
            // With no file, base_ is the default state, so the next save merges against nothing.
            base_ = {};
            return result;
        case ReadResult::read: {
            Outcome<Parsed> parsed = parse(text);
            if (parsed) {
                result.state = parsed.value().state;
                base_ = result.state;
                return result;
            }
            problem = parsed.reason();
            break;
        }
        case ReadResult::failed:
            break;
    }
    // Reached both when reading failed and when the text did not parse.
    result.setAside = true;
    result.problem = problem;
    // setAsidePath stays empty when the file could not be moved.
    result.setAsidePath = setAside(path_);
    base_ = {};
    return result;
}

Outcome<BrowserState> StateFile::save(const BrowserState& mine) {
    std::error_code error;
    fs::create_directories(path_.parent_path(), error);
    if (error) {
        return Failure{"cannot make " + path_.parent_path().string() + ": " + error.message()};
    }
    const FileLock lock(lockPathOf(path_));
    std::string text;
    std::string problem;
    json document = json::object();
    BrowserState theirs;
    // A missing or unreadable file leaves an empty document and a default theirs; that read
    // failure is not reported.
    if (readBounded(path_, text, problem) == ReadResult::read) {
        if (Outcome<Parsed> parsed = parse(text)) {
            document = std::move(parsed.value().document);
            theirs = std::move(parsed.value().state);
        } else {
            // Damaged since it was read: kept aside, not overwritten.
            setAside(path_);
        }
    }
    // Three-way merge: base_ is what this object last read or wrote, mine is the caller's state,
    // and theirs is what the file holds now.
    BrowserState merged = mergeStates(base_, mine, theirs);
    writeState(merged, document);
    // Invalid UTF-8 is replaced rather than making dump throw.
    const std::string content = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    // mkostemp replaces the six X's in place, which is why the string's own buffer is passed.
    std::string temporary = path_.string() + ".XXXXXX";
    // Made next to the file, so the rename below stays on one file system.
    FileHandle file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return Failure{Text(errnoText("cannot make a file in " + path_.parent_path().string()))};
    }
    const bool written =
        writeAll(file.get(), content) && ::fsync(file.get()) == 0 && ::close(file.release()) == 0;
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        // errno is captured before unlink can change it.
        const std::string reason = errnoText("cannot write " + path_.string());
        ::unlink(temporary.c_str());
        return Failure{Text(reason)};
    }
    ::chmod(path_.c_str(), 0600);
    // base_ moves only after a successful rename, so a failed save merges against the old base
    // next time.
    base_ = merged;
    return merged;
}

}  // namespace kivo
