#include "app/flash_playback.h"

#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app/player_page.h"
#include "app/ruffle_scheme.h"
#include "flash/flash_page.h"
#include "relay/movie_relay.h"

namespace kivo {
namespace {

// A movie of one empty frame, 1 x 1 pixel, at 12 frames a second.
constexpr char emptyMovie[] =
    "\x46\x57\x53\x08\x14\x00\x00\x00\x30\x0a\x00\xa0\x00\x0c\x01\x00\x40\x00\x00\x00";

// Local movies are read whole; larger files are refused.
constexpr qint64 maxLocalMovieBytes = 64 * 1024 * 1024;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string addressText(const QUrl& address) {
    return address.toString(QUrl::FullyEncoded).toStdString();
}

bool isWebAddress(const QUrl& address) {
    return address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https");
}

}  // namespace

FlashPlayback::FlashPlayback(QWebEngineView* view, MovieRelay* relay)
    : QObject(view), view_(view), relay_(relay) {
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    newPage(profile);
    installRuffleScheme(profile);
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            &FlashPlayback::onDownloadRequested);
    view->installEventFilter(this);
}

FlashPlayback::~FlashPlayback() {
    // Ending the relay would wait for its threads: the window would freeze.
    if (relayRunning()) {
        relay_->resetSession();
    }
    // The sites' cookies, kept by the engine under the relay's names, go
    // with the window too: the next one starts afresh.
    QWebEngineProfile::defaultProfile()->cookieStore()->deleteAllCookies();
}

bool FlashPlayback::relayRunning() const {
    return relay_ != nullptr && relay_->port() != 0;
}

QWebEnginePage* FlashPlayback::newPage(QWebEngineProfile* profile) {
    auto* page = new PlayerPage(profile, relay_, view_);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The window shows no page icon: no request for one goes to the site.
    page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // The page asks once the engine is done with the navigation it refused.
    connect(page, &PlayerPage::movieAsked, this, [this](const QUrl& address) {
        stop();
        play(address);
    });
    view_->setPage(page);  // the page before, a child of the view, goes
    return page;
}

QWebEnginePage* FlashPlayback::renewPage() {
    return view_ ? newPage(view_->page()->profile()) : nullptr;
}

QUrl FlashPlayback::droppedMovie(const QEvent* event) {
    const QMimeData* data = static_cast<const QDropEvent*>(event)->mimeData();
    if (data == nullptr || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().constFirst();
    const bool playable = url.isLocalFile() || isWebAddress(url);
    return playable && isSwfPath(url.path().toStdString()) ? url : QUrl();
}

bool FlashPlayback::eventFilter(QObject* watched, QEvent* event) {
    // Movies dropped on the view play here; anything else is the engine's.
    const QEvent::Type type = event->type();
    if (watched != view_ ||
        (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) {
        return QObject::eventFilter(watched, event);
    }
    const QUrl movie = droppedMovie(event);
    if (movie.isEmpty()) {
        return QObject::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        stop();
        play(movie);
    }
    return true;
}

void FlashPlayback::onDownloadRequested(QWebEngineDownloadRequest* download) {
    if (!view_ || download->page() != view_->page() || download->isSavePageDownload()) {
        return;
    }
    const QUrl address = download->url();
    if (!isFlashContentType(download->mimeType().toStdString()) &&
        !isSwfPath(address.path().toStdString())) {
        return;  // left unaccepted, the engine drops it as before
    }
    download->cancel();
    play(address);
}

void FlashPlayback::openRoom(const QUrl& address) {
    if (!view_) {
        return;
    }
    if (isWebAddress(address) && !relayRunning()) {
        play(address);  // says why it does not
        return;
    }
    view_->setUrl(address);
}

void FlashPlayback::play(const QUrl& address) {
    if (!view_) {
        return;
    }
    const std::string text = addressText(address);
    withdrawLocalMovie(view_->page()->profile());
    if (!ruffleInstalled()) {
        view_->setHtml(fromUtf8(flashFailurePage(FlashFailure::ruffleMissing, text)), address);
    } else if (address.isLocalFile()) {
        playLocalFile(address);
    } else if (!isWebAddress(address)) {
        view_->setHtml(fromUtf8(flashFailurePage(FlashFailure::movieFailed, text)), QUrl());
    } else if (!relayRunning()) {
        // From its own origin the movie would reach anything, this machine
        // included: without the relay's rules it does not play.
        const std::string why = relay_ != nullptr ? relay_->startFailure() : std::string();
        view_->setHtml(fromUtf8(flashFailurePage(FlashFailure::relayFailed, text, why)), QUrl());
    } else {
        playFromSite(address);
    }
}

void FlashPlayback::playFromSite(const QUrl& address) {
    // The page has the movie's site as its origin, under the relay's name
    // for it: there the engine gives the page a secure context, and with it
    // the video decoders of H.264. The movie's address is the page's base:
    // its own requests resolve against it and go to its site as same-origin
    // requests, and, the page being of its own site, it may script the page.
    const std::string text = addressText(address);
    const std::string relayed = relay_->relayMovie(text);
    if (relayed.empty()) {
        view_->setHtml(fromUtf8(flashFailurePage(FlashFailure::movieFailed, text)), QUrl());
        return;
    }
    MoviePage page{relayed, ruffleBaseUrl().toString().toStdString(), true, text,
                   relay_->pageSources()};
    view_->setHtml(fromUtf8(flashMoviePage(page)), QUrl(fromUtf8(relayed)));
}

void FlashPlayback::prepare(const QUrl& address) {
    if (!view_ || !relayRunning() || !ruffleInstalled()) {
        return;
    }
    const std::string site =
        relay_->relayAddress(addressText(address.resolved(QUrl(QStringLiteral("/")))));
    if (site.empty()) {
        return;
    }
    QWebEngineProfile* profile = view_->page()->profile();
    const QUrl movie = offerLocalMovie(
        profile, QByteArray(emptyMovie, static_cast<qsizetype>(sizeof emptyMovie - 1)));
    MoviePage page{movie.toString().toStdString(), ruffleBaseUrl().toString().toStdString(), false,
                   "kivo-live", relay_->pageSources()};
    view_->setHtml(fromUtf8(flashMoviePage(page)), QUrl(fromUtf8(site)));
}

void FlashPlayback::playLocalFile(const QUrl& address) {
    const std::string text = addressText(address);
    // Regular files only: a pipe or a device could block or never end.
    QFile file(address.toLocalFile());
    QByteArray bytes;
    if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly) &&
        file.size() <= maxLocalMovieBytes) {
        bytes = file.read(maxLocalMovieBytes + 1);
    }
    if (bytes.isEmpty() || bytes.size() > maxLocalMovieBytes) {
        view_->setHtml(fromUtf8(flashFailurePage(FlashFailure::fileUnreadable, text)), QUrl());
        return;
    }
    // A local page may not use the program's scheme, so the page takes
    // Ruffle's origin and the scheme serves the file's bytes as the movie.
    const QUrl movie = offerLocalMovie(view_->page()->profile(), bytes);
    MoviePage page{movie.toString().toStdString(), ruffleBaseUrl().toString().toStdString(), false,
                   text};
    view_->setHtml(fromUtf8(flashMoviePage(page)), movie);
}

void FlashPlayback::stop() {
    if (relayRunning()) {
        relay_->endTransfers();
    }
    if (view_) {
        view_->page()->runJavaScript(fromUtf8(std::string(flashStopScript())),
                                     QWebEngineScript::ApplicationWorld);
    }
}

}  // namespace kivo
