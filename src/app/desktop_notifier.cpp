#include "app/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kivo {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

bool DesktopNotifier::connectOnce() {
    // Only a program that has something to tell reaches for the bus.
    if (!bus_) {
        bus_ = QDBusConnection::sessionBus();
        if (bus_->isConnected()) {
            // The bus API names the slot by its signature; there is no typed form.
            bus_->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                          SLOT(onActionInvoked(uint, QString)));
            bus_->connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                          SLOT(onClosed(uint, uint)));
        }
    }
    return bus_->isConnected();
}

void DesktopNotifier::notify(const QString& title, const QString& body, const QString& key) {
    if (!connectOnce()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QStringList actions{QStringLiteral("default"), QStringLiteral("打开")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.kivo.KivoLive"));
    call << QStringLiteral("Kivo Live") << uint(0) << QStringLiteral("org.kivo.KivoLive") << title
         << body << actions << hints << int(-1);
    ++waiting_;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) {
                --waiting_;
                const QDBusPendingReply<uint> reply = *finished;
                // No service, or one that failed: nothing to show and nothing to click.
                if (reply.isValid()) {
                    shown_.insert(reply.value(), key);
                    // Clicked before its id came back: the click counts.
                    if (clickedEarly_.remove(reply.value())) {
                        emit activated(key);
                    }
                }
                finished->deleteLater();
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    if (action != QStringLiteral("default")) {
        return;
    }
    const auto found = shown_.constFind(id);
    if (found != shown_.constEnd()) {
        emit activated(found.value());
    } else if (waiting_ > 0 && clickedEarly_.size() < 64) {
        clickedEarly_.insert(id);  // the service's answer to Notify may still be on its way
    }
}

void DesktopNotifier::onClosed(uint id, uint) {
    shown_.remove(id);
    clickedEarly_.remove(id);
}

}  // namespace kivo
