#include "app/player_page.h"

#include <QDesktopServices>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>

#include "flash/page_navigation.h"

namespace kivo {

PlayerPage::PlayerPage(QWebEngineProfile* profile, const MovieRelay* relay, QObject* parent)
    : QWebEnginePage(profile, parent), relay_(relay) {
    connect(this, &QWebEnginePage::newWindowRequested, this, &PlayerPage::onNewWindowRequested);
}

bool PlayerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The program's own: setUrl, setHtml and load are typed navigations,
    // which no page can start.
    if (isMainFrame && type == NavigationTypeTyped) {
        const bool web =
            url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        programLoad_ = web ? std::optional(historyMark()) : std::nullopt;
        return true;
    }
    // A redirect while no document has been shown since that load is the
    // site's answer to it; after one has, it is a script's (the engine
    // calls a script's navigation during a load a redirect too).
    if (isMainFrame && type == NavigationTypeRedirect && programLoad_ == historyMark()) {
        return true;
    }
    QTimer::singleShot(0, this, [this, url] { follow(url); });
    return false;
}

PlayerPage::HistoryMark PlayerPage::historyMark() const {
    QWebEngineHistory* past = history();
    return {past->count(), past->currentItemIndex(), past->currentItem().lastVisited()};
}

void PlayerPage::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // Left unanswered, the request opens no window.
    QTimer::singleShot(0, this, [this, url = request.requestedUrl()] { follow(url); });
}

void PlayerPage::follow(const QUrl& url) {
    const PageNavigation navigation =
        choosePageNavigation(url.toString(QUrl::FullyEncoded).toStdString(), relay_);
    QUrl address(QString::fromStdString(navigation.address));
    // The relay spells the port out; a browser shows the address without it.
    if (address.port() == (address.scheme() == QLatin1String("https") ? 443 : 80)) {
        address.setPort(-1);
    }
    switch (navigation.step) {
        case PageNavigationStep::play:
            emit movieAsked(address);
            break;
        case PageNavigationStep::openOutside:
            QDesktopServices::openUrl(address);
            break;
        case PageNavigationStep::refuse:
            break;
    }
}

}  // namespace kivo
