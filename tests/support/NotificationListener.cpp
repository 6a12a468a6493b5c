/*
 * Serves the notification interface over a private bus connection by exporting the object's slots,
 * and appends each Notify call to a public list that the test reads. The constructor only
 * connects; the service exists for others between registerService and unregisterService.
 */
#include "NotificationListener.h"

#include <QUuid>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// connectToBus returns the existing connection when a name is already in use, so a fresh UUID
// keeps each listener on its own.
NotificationListener::NotificationListener(const QString& busAddress, QStringList capabilities)
    : connection(QDBusConnection::connectToBus(
          busAddress, QStringLiteral("notification-listener-") + QUuid::createUuid().toString()))
    , capabilities(std::move(capabilities))
{
}

NotificationListener::~NotificationListener()
{
    unregisterService();
    QDBusConnection::disconnectFromBus(connection.name());
}

bool NotificationListener::registerService()
{
    // The object goes first, so that whoever sees the name appear can already call it.
    return connection.registerObject(objectPath, this, QDBusConnection::ExportAllSlots) &&
           connection.registerService(serviceName);
}

void NotificationListener::unregisterService()
{
    connection.unregisterService(serviceName);
    connection.unregisterObject(objectPath);
}

uint NotificationListener::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                  const QString& summary, const QString& body,
                                  const QStringList& actions, const QVariantMap& hints,
                                  int expireTimeout)
{
    received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // The size after appending serves as the id: 1, then 2, and never 0, which in this protocol
    // stands for no notification.
    return uint(received.size());
}

QString NotificationListener::GetServerInformation(QString& vendor, QString& version,
                                                   QString& specVersion) const
{
    vendor = QStringLiteral("Vesk tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-listener");
}
