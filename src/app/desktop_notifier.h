// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Where there is no
// session bus or no service, notifying does nothing.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace kivo {

class DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Shows a notification; a click on it (its default action) emits
    // activated(key). Never waits for the service.
    void notify(const QString& title, const QString& body, const QString& key);

  signals:
    void activated(const QString& key);

  private slots:
    // Slots by name: the bus connects its signals to them by signature.
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

  private:
    // Connected at the first notification; false when there is no bus.
    bool connectOnce();

    std::optional<QDBusConnection> bus_;
    // The key of each notification still shown, by the service's id.
    QHash<uint, QString> shown_;
    // Notifications asked for whose ids have not come back yet, and clicks
    // on ids not known yet (other programs' notifications among them).
    int waiting_ = 0;
    QSet<uint> clickedEarly_;
};

}  // namespace kivo
