// A desktop of a test's own for the notification tests: a private D-Bus
// session bus (dbus-daemon, started and stopped by the test) and a fake
// freedesktop notification service on it that records what it is asked to
// show and can click a notification as a user does (Qt).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace kivo::test {

// dbus-daemon --session on a socket of its own; the bus's address, empty
// when it could not start (no dbus-daemon: the test skips).
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    const std::string& address() const { return address_; }
    // Makes it the session bus of this process: call before the
    // application's first use of the session bus.
    void makeSessionBus() const;

  private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Shown {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
    };

    // Registers the service on the bus at address over a connection of its
    // own; registered() says whether it is.
    explicit FakeNotifications(const std::string& address);
    ~FakeNotifications() override;
    bool registered() const { return registered_; }
    const QList<Shown>& shown() const { return shown_; }
    // The user clicks the notification: its default action is invoked.
    void click(uint id);

  public slots:
    // The service's methods, by the names and signatures of the freedesktop notification
    // interface (org.freedesktop.Notifications).
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

  private:
    QDBusConnection bus_;
    bool registered_ = false;
    QList<Shown> shown_;
    uint nextId_ = 1;
};

}  // namespace kivo::test
