// Plays Flash movies in a web view with Ruffle: when the view is asked to
// show a movie (the engine would download it), its page asks for one, or a
// movie file or link is dropped on it, the view plays it instead of staying
// blank. The view's page is a PlayerPage: it goes nowhere by itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace kivo {

class MovieRelay;

class FlashPlayback : public QObject {
    Q_OBJECT

  public:
    // Gives view a PlayerPage and watches its downloads; allows sound and
    // autoplay in the view only. Movies from the network play through relay,
    // which must outlive this; without it running (null, or it did not
    // start) none does, and the view says so.
    FlashPlayback(QWebEngineView* view, MovieRelay* relay);
    // Starts the relay's session (and the sites' cookies) afresh for the next
    // window, without waiting.
    ~FlashPlayback() override;

    // Shows the room at address in the view: the engine loads it, and a
    // movie it answers plays. Without the relay running, a page saying so,
    // and nothing reaches the site.
    void openRoom(const QUrl& address);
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
    // A new PlayerPage for the view, set up, in place of the one before.
    QWebEnginePage* newPage(QWebEngineProfile* profile);
    bool relayRunning() const;
    void playLocalFile(const QUrl& address);
    void playFromSite(const QUrl& address);
    // The movie a drag carries: one http(s) or file address naming a .swf.
    static QUrl droppedMovie(const QEvent* event);

    QPointer<QWebEngineView> view_;
    // The movie's network (a secure page for its site), the program's.
    MovieRelay* relay_;
};

}  // namespace kivo
