// The program's scheme serves Ruffle's scripts and modules read-only from
// Ruffle's folder and nothing else: no other file, folder, host or link out.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/ruffle_scheme.h"

using namespace Qt::StringLiterals;

// Builds one fixture tree in a temporary folder, then checks which scheme URLs map to a served
// file and content type.
class RuffleSchemeTest : public QObject {
    Q_OBJECT

  private:
    // Owns the fixture tree for the whole run; the folder is removed when the test object is
    // destroyed.
    QTemporaryDir root_;
    QString folder_;

    // QVERIFY here returns only from write, so a failed open fails the test function that called
    // it.
    void write(const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

  private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        QDir root(root_.path());
        QVERIFY(root.mkpath(QStringLiteral("ruffle/sub")));
        // A directory whose name ends in .js, which must be refused like a missing file.
        QVERIFY(root.mkpath(QStringLiteral("ruffle/folder.js")));
        folder_ = root.filePath(QStringLiteral("ruffle"));
        // Besides the served files there is a non-script, a file in a sub-folder, a hidden file,
        // and secret.js outside the folder.
        for (const char* name :
             {"ruffle/ruffle.js", "ruffle/core.ruffle.0a1b.js", "ruffle/0a1b.wasm",
              "ruffle/LICENSE_MIT", "ruffle/sub/inner.js", "ruffle/.hidden.js", "secret.js"}) {
            write(root.filePath(QString::fromLatin1(name)));
        }
        // A link inside the folder that leads outside it.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("secret.js")),
                            root.filePath(QStringLiteral("ruffle/link.js"))));
    }

    void servesOnlyRufflesOwnFiles_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("served");  // file name in the folder, or empty
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("ruffle.js") << "kivo-ruffle://ruffle/ruffle.js"
                                   << "ruffle.js" << QByteArray("text/javascript");
        QTest::newRow("a chunk") << "kivo-ruffle://ruffle/core.ruffle.0a1b.js"
                                 << "core.ruffle.0a1b.js" << QByteArray("text/javascript");
        QTest::newRow("a module") << "kivo-ruffle://ruffle/0a1b.wasm"
                                  << "0a1b.wasm" << QByteArray("application/wasm");
        // The query is ignored when the file is picked.
        QTest::newRow("with a query") << "kivo-ruffle://ruffle/ruffle.js?v=1"
                                      << "ruffle.js" << QByteArray("text/javascript");
        // Each of these must give an empty path and an empty content type: encoded slashes and dot
        // segments, a wrong scheme or host, an embedded %00, and the folder itself.
        const QStringList refused{
            u"kivo-ruffle://ruffle/LICENSE_MIT"_s,     u"kivo-ruffle://ruffle/missing.js"_s,
            u"kivo-ruffle://ruffle/sub/inner.js"_s,    u"kivo-ruffle://ruffle/sub%2Finner.js"_s,
            u"kivo-ruffle://ruffle/../secret.js"_s,    u"kivo-ruffle://ruffle/..%2Fsecret.js"_s,
            u"kivo-ruffle://ruffle/link.js"_s,         u"kivo-ruffle://ruffle/.hidden.js"_s,
            u"kivo-ruffle://ruffle/folder.js"_s,       u"kivo-ruffle://ruffle/"_s,
            u"kivo-ruffle://other/ruffle.js"_s,        u"http://ruffle/ruffle.js"_s,
            u"kivo-ruffle://ruffle/ruffle.js%00.js"_s, u"file:///etc/passwd"_s,
        };
        for (const QString& url : refused) {
            QTest::newRow(qPrintable(url)) << url << QString() << QByteArray();
        }
    }
    void servesOnlyRufflesOwnFiles() {
        QFETCH(QString, url);
        QFETCH(QString, served);
        QFETCH(QByteArray, contentType);
        const kivo::RuffleFile file = kivo::ruffleFileFor(QUrl(url), folder_);
        // ruffleFileFor must answer canonical paths, so the expected path resolves links in the
        // temporary path the same way.
        const QString expected =
            served.isEmpty() ? QString()
                             : QFileInfo(QDir(folder_).filePath(served)).canonicalFilePath();
        QCOMPARE(file.path, expected);
        QCOMPARE(file.contentType, contentType);
    }

    void noFolderServesNothing() {
        const QUrl url(QStringLiteral("kivo-ruffle://ruffle/ruffle.js"));
        QVERIFY(kivo::ruffleFileFor(url, QString()).path.isEmpty());
        // An empty folder and a folder that does not exist both give an empty path.
        QVERIFY(kivo::ruffleFileFor(url, folder_ + QStringLiteral("/missing")).path.isEmpty());
    }

    void folderFromTheEnvironmentOrBesideTheProgram() {
        // The variable's earlier value is put back at the end, so later cases see it.
        const QByteArray saved = qgetenv("KIVO_RUFFLE_DIR");
        qputenv("KIVO_RUFFLE_DIR", folder_.toUtf8());
        QCOMPARE(kivo::ruffleDirectory(), QDir::cleanPath(folder_));
        QVERIFY(kivo::ruffleInstalled());
        qunsetenv("KIVO_RUFFLE_DIR");
        // Without the variable, the folder is ../share/kivo-live/ruffle beside the program's
        // directory, cleaned.
        QCOMPARE(kivo::ruffleDirectory(),
                 QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                 QStringLiteral("/../share/kivo-live/ruffle")));
        qputenv("KIVO_RUFFLE_DIR", saved);
    }
};

QTEST_GUILESS_MAIN(RuffleSchemeTest)
#include "ruffle_scheme_test.moc"
