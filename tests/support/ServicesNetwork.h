#pragma once

#include "IrcServerProcess.h"
#include "TestProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A small network with IRC services: inspircd, with SASL and accounts, and atheme-services linked
// to it as a server, both from the system's packages and on free loopback ports. NickServ keeps
// accounts and SaslServ logs clients in with them; the accounts last as long as the object.
class ServicesNetwork {
public:
    ServicesNetwork() = default;
    ~ServicesNetwork();
    ServicesNetwork(const ServicesNetwork&) = delete;
    ServicesNetwork& operator=(const ServicesNetwork&) = delete;

    static bool available();

    // Returns once the services have linked and sent all they know, or false with errorString()
    // set when that did not happen within a few seconds.
    bool start();
    void stop();

    // Where clients connect.
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;
    QString serverName() const;
    QString servicesName() const { return QStringLiteral("services.vesk.test"); }
    QString errorString() const { return error; }

    // Registers the account through NickServ, from a connection of its own that takes the
    // account's name as its nickname; true once NickServ confirms, else false with
    // errorString() set to what it said. NickServ takes a password of one word only.
    bool registerAccount(const QString& account, const QString& password);

private:
    enum class Launch { Ready, PortTaken, Failed };
    Launch launch(quint16 linkPort);
    QString servicesConfig(quint16 linkPort) const;
    QString servicesOutput() const;

    std::unique_ptr<IrcServerProcess> server;
    QTemporaryDir dir;
    TestProcess services;
    QString error;
};
