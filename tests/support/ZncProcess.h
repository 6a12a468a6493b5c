#pragma once

#include "TestProcess.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// ZNC, the bouncer from the system's packages, run for a test on a free loopback port in front of
// an IRC server. It has one user, alice, with one network, test, on that server, where it keeps
// alice in the channel #z with the channel's lines buffered for the next client to attach, and
// alice's private messages too. Its configuration and data live in a temporary folder that goes
// away with the object.
class ZncProcess {
public:
    static constexpr char user[] = "alice";
    static constexpr char network[] = "test";
    static constexpr char password[] = "secret";
    static constexpr char channel[] = "#z";

    // The server ZNC connects to, on 127.0.0.1.
    explicit ZncProcess(quint16 serverPort);
    ~ZncProcess();
    ZncProcess(const ZncProcess&) = delete;
    ZncProcess& operator=(const ZncProcess&) = delete;

    static QString binary();

    // Returns once ZNC accepts connections, or false with errorString() set when it could not be
    // started within a few seconds.
    bool start();
    // start() for the test that runs: false when ZNC is not installed, which skips the test, or
    // does not start, which fails it. Either way the test is to return.
    bool startForTest();
    // Ends ZNC with SIGTERM, and with SIGKILL when it does not go in time.
    void stop();

    quint16 port() const { return listenPort; }
    // The server password that logs alice in to the network: "alice/test:secret".
    static QByteArray serverPassword(const QByteArray& password = ZncProcess::password);
    QString errorString() const { return error; }
    // Everything ZNC has printed so far.
    QString output() const;

private:
    enum class Launch { Ready, PortTaken, Failed };
    Launch launch(quint16 port);
    QByteArray config(quint16 port) const;
    QString path(const QString& name) const { return dir.filePath(name); }
    QString failure(const QString& what) const;

    quint16 serverPort;
    QTemporaryDir dir;
    TestProcess process;
    quint16 listenPort = 0;
    QString error;
};
