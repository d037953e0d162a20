/*
 * Sets up a private D-Bus for notification tests. PrivateSessionBus runs dbus-daemon as a
 * ChildProcess and takes the bus address from the first line it prints. FakeNotifications opens
 * its own named connection to that address, exports itself as the notifications service and
 * records each Notify. click emits ActionInvoked from that same connection.
 */
#include "support/fake_notifications.h"

#include <QDBusMessage>
#include <cstdlib>

namespace kivo::test {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    const std::string program = findProgram("dbus-daemon");
    if (program.empty()) {
        return;
    }
    daemon_ = std::make_unique<ChildProcess>(
        program,
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=1"},
        environmentWithoutProxy());
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(10);
    // If nothing arrives within 10 s, address_ stays empty.
    if (daemon_->started() && daemon_->waitForOutput("\n", deadline)) {
        address_ = daemon_->out().substr(0, daemon_->out().find('\n'));
    }
}

// The daemon is killed with its ChildProcess.
PrivateSessionBus::~PrivateSessionBus() = default;

void PrivateSessionBus::makeSessionBus() const {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

FakeNotifications::FakeNotifications(const std::string& address)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(address),
                                         QStringLiteral("fake-notifications"))) {
    // The checks run in order and stop at the first failure, so nothing is registered on a failed
    // connection.
    registered_ = bus_.isConnected() && bus_.registerService(service) &&
                  bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
}

FakeNotifications::~FakeNotifications() {
    bus_.unregisterObject(path);
    bus_.unregisterService(service);
    // The named connection is dropped only after the service and object are removed from it.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
}

uint FakeNotifications::Notify(const QString&, uint, const QString&, const QString& summary,
                               const QString& body, const QStringList& actions, const QVariantMap&,
                               int) {
    // Ids start at 1 and rise with each call; replacesId is ignored, so every Notify gets a new
    // id.
    shown_.append({nextId_, summary, body, actions});
    return nextId_++;
}

QStringList FakeNotifications::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

// Does nothing, so shown_ keeps the closed notification.
void FakeNotifications::CloseNotification(uint) {}

void FakeNotifications::click(uint id) {
    QDBusMessage invoked =
        QDBusMessage::createSignal(path, service, QStringLiteral("ActionInvoked"));
    // The signal carries the id and the "default" action key.
    invoked << id << QStringLiteral("default");
    bus_.send(invoked);
}

}  // namespace kivo::test
