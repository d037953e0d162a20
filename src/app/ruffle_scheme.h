// Ruffle's files reach the web engine through a URL scheme of the program's
// own, read-only and only from Ruffle's folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QWebEngineProfile;

namespace kivo {

// Where the Flash emulator's files are: $KIVO_RUFFLE_DIR when set (a build
// tree), else share/kivo-live/ruffle beside the installed program's bin/.
QString ruffleDirectory();
// True when ruffleDirectory() holds Ruffle.
bool ruffleInstalled();
// The address under which the scheme serves Ruffle's files, ending in '/'.
QUrl ruffleBaseUrl();

// The file that the scheme serves for a request to url from folder: a
// script or WebAssembly module lying in folder itself (links resolved), with
// its content type; empty when the request is refused.
struct RuffleFile {
    QString path;
    QByteArray contentType;
};
RuffleFile ruffleFileFor(const QUrl& url, const QString& folder);

// Declares the scheme to the web engine; must run before the application
// object is created.
void registerRuffleScheme();
// Serves the scheme in profile; harmless when it already does.
void installRuffleScheme(QWebEngineProfile* profile);
// A local movie file's bytes, served under the scheme at the address this
// answers (a new, unguessable one each time) until the next offer or
// withdrawal: Ruffle loads it as it loads any movie.
QUrl offerLocalMovie(QWebEngineProfile* profile, const QByteArray& bytes);
void withdrawLocalMovie(QWebEngineProfile* profile);

}  // namespace kivo
