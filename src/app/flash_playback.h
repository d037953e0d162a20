// Plays Flash movies in a web view with Ruffle: when the view is asked to
// show a movie (the engine would download it), or a movie file or link is
// dropped on it, the view plays it instead of staying blank.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineView;

namespace kivo {

class MovieRelay;

class FlashPlayback : public QObject {
    Q_OBJECT

  public:
    // Watches view's downloads; allows sound and autoplay in the view only.
    explicit FlashPlayback(QWebEngineView* view);
    ~FlashPlayback() override;

    // Plays the movie at address in the view (http, https or a local file).
    void play(const QUrl& address);
    // Silences the movie that plays, if any, before the view moves on.
    void stop();
    // Gives the view a new page, set up as the first, in place of one whose
    // process ended: the engine may leave the old page's view blank for good.
    QWebEnginePage* renewPage();
    // Gets the view ready to play movies of the site of address at once: a
    // page of that site's (relayed) origin runs Ruffle with a movie of one
    // empty frame, so the engine's page process for the site and Ruffle's
    // files are there before the first room plays. Nothing reaches the site.
    void prepare(const QUrl& address);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onDownloadRequested(QWebEngineDownloadRequest* download);
    static void setUpPage(QWebEnginePage* page);
    void playLocalFile(const QUrl& address);
    // The movie a drag carries: one http(s) or file address naming a .swf.
    static QUrl droppedMovie(const QEvent* event);

    QPointer<QWebEngineView> view_;
    // The movie's network (a secure page for its site); null when it could
    // not start, and movies play from their own address.
    std::unique_ptr<MovieRelay> relay_;
};

}  // namespace kivo
