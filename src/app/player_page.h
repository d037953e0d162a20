// The player view's page: it loads only what the program asks for. A
// navigation the page or its movie starts (a link, a script, a form, a
// movie's getURL, a new window), in any frame, loads nothing in the player:
// a Flash movie plays there as a room's does, a page the movie may open
// goes to the user's web browser, anything else is dropped (page_navigation.h).
#pragma once

#include <QDateTime>
#include <QUrl>
#include <QWebEnginePage>
#include <optional>

class QWebEngineNewWindowRequest;

namespace kivo {

class MovieRelay;

class PlayerPage : public QWebEnginePage {
    Q_OBJECT

  public:
    // relay maps its addresses back to the sites' and judges what may open
    // outside; null: nothing does.
    PlayerPage(QWebEngineProfile* profile, const MovieRelay* relay, QObject* parent);

  signals:
    // The page asked for the Flash movie at address (the site's own): the
    // player plays it. Delivered after the navigation was refused.
    void movieAsked(const QUrl& address);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    // Plays, opens outside or drops what the page asked for, once the
    // engine is done with the request.
    void follow(const QUrl& url);

    // Where the view's history stood; a document shown since changes it.
    struct HistoryMark {
        int count = -1;
        int current = -1;
        QDateTime visited;
        bool operator==(const HistoryMark&) const = default;
    };
    HistoryMark historyMark() const;

    const MovieRelay* relay_;
    // Taken when the program's own load of a web address began: while it
    // still holds, no document has been shown since, so a redirect is the
    // server's answer to that load and not a script's doing.
    std::optional<HistoryMark> programLoad_;
};

}  // namespace kivo
