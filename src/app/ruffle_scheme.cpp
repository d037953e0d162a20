#include "app/ruffle_scheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace kivo {
namespace {

const QByteArray schemeName = QByteArrayLiteral("kivo-ruffle");
const QString schemeHost = QStringLiteral("ruffle");

// Plain file names of scripts and WebAssembly modules; nothing else is served.
QByteArray contentTypeFor(const QString& name) {
    static const QRegularExpression plainName(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*\\.(js|wasm)$"));
    const QRegularExpressionMatch match = plainName.match(name);
    if (!match.hasMatch() || name.contains(QStringLiteral(".."))) {
        return {};
    }
    return match.captured(1) == QLatin1String("js") ? QByteArrayLiteral("text/javascript")
                                                    : QByteArrayLiteral("application/wasm");
}

class RuffleSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit RuffleSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const RuffleFile file = ruffleFileFor(job->requestUrl(), ruffleDirectory());
        if (file.path.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* device = new QFile(file.path, job);
        if (!device->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(file.contentType, device);
    }
};

}  // namespace

RuffleFile ruffleFileFor(const QUrl& url, const QString& folder) {
    const QString path = url.path();
    const QString name = path.mid(1);
    const QByteArray contentType = contentTypeFor(name);
    if (url.scheme() != QLatin1String(schemeName) || url.host() != schemeHost ||
        !path.startsWith(QLatin1Char('/')) || contentType.isEmpty()) {
        return {};
    }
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
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/kivo-live/ruffle"));
}

bool ruffleInstalled() {
    return QFileInfo(QDir(ruffleDirectory()).filePath(QStringLiteral("ruffle.js"))).isFile();
}

QUrl ruffleBaseUrl() {
    return QUrl(QString::fromLatin1(schemeName) + QStringLiteral("://") + schemeHost +
                QLatin1Char('/'));
}

void registerRuffleScheme() {
    if (QWebEngineUrlScheme::schemeByName(schemeName).name() == schemeName) {
        return;
    }
    QWebEngineUrlScheme scheme(schemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so that pages of any origin may use it; CORS, so that the
    // WebAssembly modules can be fetched from the movie's page. No local access.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void installRuffleScheme(QWebEngineProfile* profile) {
    if (profile->urlSchemeHandler(schemeName) == nullptr) {
        profile->installUrlSchemeHandler(schemeName, new RuffleSchemeHandler(profile));
    }
}

}  // namespace kivo
