#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service for a test, on a connection of its own to the session bus, so
// that a notification sent by the application really crosses the bus. It records what it is
// sent and shows nothing.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    // Connects to the bus at the address; with capabilities that include "body-markup" it says
    // it reads markup in the body.
    explicit NotificationListener(const QString& busAddress,
                                  QStringList capabilities = {QStringLiteral("body")});
    ~NotificationListener() override;

    // Owns the service's name and serves its object; false when the bus refused either.
    bool registerService();
    // Gives the name up: the service is gone for the application too.
    void unregisterService();

    QList<Notification> received;

public slots:
    // The service's methods, with the signatures of the freedesktop notification service.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities() const { return capabilities; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) const;

private:
    QDBusConnection connection;
    QStringList capabilities;
};
