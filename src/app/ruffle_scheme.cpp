/*
 * Serves Ruffle's scripts and WebAssembly modules, plus at most one local movie per profile, to
 * the web engine under the kivo-ruffle scheme. registerRuffleScheme must run before the
 * application object exists; installRuffleScheme then gives a profile its handler, and
 * offerLocalMovie and withdrawLocalMovie install it on demand before reaching it. Each GET is
 * answered from the offered movie's bytes when its path matches, else through ruffleFileFor, which
 * maps the path to one file lying directly in ruffleDirectory() and refuses everything else.
 */
#include "app/ruffle_scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace kivo {
namespace {

const QByteArray schemeName = QByteArrayLiteral("kivo-ruffle");
const QString schemeHost = QStringLiteral("ruffle");
const QString moviePathPrefix = QStringLiteral("/movie/");
const QString handlerName = QStringLiteral("kivo-ruffle-handler");

// Plain file names of scripts and WebAssembly modules; nothing else is served.
QByteArray contentTypeFor(const QString& name) {
    // The first character must be a letter or digit and no slash is allowed, so "ruffle.js" gives
    // text/javascript and "core.wasm" gives application/wasm, while ".x.js", "sub/a.js" and
    // "a.swf" give an empty type, which callers treat as refusal.
    static const QRegularExpression plainName(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*\\.(js|wasm)$"));
    const QRegularExpressionMatch match = plainName.match(name);
    // The pattern alone would let a name like "a..js" through; this check refuses any name holding
    // two dots in a row.
    if (!match.hasMatch() || name.contains(QStringLiteral(".."))) {
        return {};
    }
    return match.captured(1) == QLatin1String("js") ? QByteArrayLiteral("text/javascript")
                                                    : QByteArrayLiteral("application/wasm");
}

class RuffleSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit RuffleSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {
        setObjectName(handlerName);
    }

    // Serves bytes at a new unguessable address until the next offer.
    QUrl offerMovie(const QByteArray& bytes) {
        // Replacing the path makes the previous movie's address stop matching, so requests for it
        // fall through to the file lookup and are refused.
        movieBytes_ = bytes;
        moviePath_ = moviePathPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                     QStringLiteral(".swf");
        QUrl url = ruffleBaseUrl();
        url.setPath(moviePath_);
        return url;
    }
    void withdrawMovie() {
        movieBytes_.clear();
        moviePath_.clear();
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QUrl url = job->requestUrl();
        // An empty path, before any offer or after withdrawMovie, never matches. The buffer is the
        // job's child, so the job frees it along with the reply.
        if (!moviePath_.isEmpty() && url.host() == schemeHost && url.path() == moviePath_) {
            auto* device = new QBuffer(job);
            device->setData(movieBytes_);
            device->open(QIODevice::ReadOnly);
            job->reply(QByteArrayLiteral("application/x-shockwave-flash"), device);
            return;
        }
        // A stale movie path reaches this lookup and is refused there, because its name holds a
        // slash.
        const RuffleFile file = ruffleFileFor(url, ruffleDirectory());
        if (file.path.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // Parented to the job like the buffer; a file that has vanished or become unreadable since
        // the lookup is answered as not found.
        auto* device = new QFile(file.path, job);
        if (!device->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(file.contentType, device);
    }

  private:
    QByteArray movieBytes_;
    QString moviePath_;
};

RuffleSchemeHandler* handlerOf(QWebEngineProfile* profile) {
    // Installing first guarantees that the handler exists, so the lookup below finds it.
    installRuffleScheme(profile);
    // The profile answers its handlers as const; ours is also its child.
    return static_cast<RuffleSchemeHandler*>(
        profile->findChild<QWebEngineUrlSchemeHandler*>(handlerName, Qt::FindDirectChildrenOnly));
}

}  // namespace

RuffleFile ruffleFileFor(const QUrl& url, const QString& folder) {
    const QString path = url.path();
    const QString name = path.mid(1);
    const QByteArray contentType = contentTypeFor(name);
    if (url.scheme() != QLatin1String(schemeName) || url.host() != schemeHost ||
        !path.startsWith(QLatin1Char('/')) || contentType.isEmpty()) {
        return {};
    }
    // canonicalFilePath is empty for a missing folder and resolves links, so a file is served only
    // if the folder exists and the file, with any link followed, lies directly in that folder.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QFileInfo file(QDir(canonicalFolder).filePath(name));
    if (canonicalFolder.isEmpty() || !file.isFile() || file.canonicalPath() != canonicalFolder) {
        return {};
    }
    return {file.canonicalFilePath(), contentType};
}

QString ruffleDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("KIVO_RUFFLE_DIR");
    if (!fromEnvironment.isEmpty()) {
        return QDir::cleanPath(QDir(fromEnvironment).absolutePath());
    }
    // For example, a program in /usr/local/bin gives /usr/local/share/kivo-live/ruffle.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/kivo-live/ruffle"));
}

bool ruffleInstalled() {
    // Only ruffle.js is looked for; the modules it loads are not checked.
    return QFileInfo(QDir(ruffleDirectory()).filePath(QStringLiteral("ruffle.js"))).isFile();
}

QUrl ruffleBaseUrl() {
    return QUrl(QString::fromLatin1(schemeName) + QStringLiteral("://") + schemeHost +
                QLatin1Char('/'));
}

void registerRuffleScheme() {
    // schemeByName answers an unnamed scheme for one never registered, so matching names mean that
    // an earlier call already registered it.
    if (QWebEngineUrlScheme::schemeByName(schemeName).name() == schemeName) {
        return;
    }
    QWebEngineUrlScheme scheme(schemeName);
    // Host syntax gives the URLs a host part, which the handler and ruffleFileFor compare with
    // "ruffle".
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so that pages of any origin may use it; CORS, so that the
    // WebAssembly modules can be fetched from the movie's page. No local access.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void installRuffleScheme(QWebEngineProfile* profile) {
    // The profile becomes the handler's parent and owns it; a profile that already serves the
    // scheme keeps its existing handler.
    if (profile->urlSchemeHandler(schemeName) == nullptr) {
        profile->installUrlSchemeHandler(schemeName, new RuffleSchemeHandler(profile));
    }
}

QUrl offerLocalMovie(QWebEngineProfile* profile, const QByteArray& bytes) {
    return handlerOf(profile)->offerMovie(bytes);
}

void withdrawLocalMovie(QWebEngineProfile* profile) {
    handlerOf(profile)->withdrawMovie();
}

}  // namespace kivo
