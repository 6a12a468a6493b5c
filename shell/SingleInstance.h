#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

// One Vesk per user: a Vesk started with links while another is running hands them over and
// exits. The channel is a local socket in the user's own runtime folder (a named pipe for this
// user alone on Windows), so no other user can receive or send the links.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);

    // The local socket a running Vesk listens on.
    static QString serverName();

    // Gives the links to a running Vesk; false when none is running or it did not take them.
    static bool handOver(const QStringList& links);

    // Starts receiving links, taking over the socket a Vesk that ended badly left behind.
    bool listen();

signals:
    void linkReceived(const QString& link);

private:
    void readLinks(class QLocalSocket* peer);

    QLocalServer server;
};
