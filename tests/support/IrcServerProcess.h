#pragma once

#include "TestProcess.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real IRC server from the system's packages, run for a test on a free loopback port. Its
// configuration and logs live in a temporary folder that goes away with the object.
// Flood limits and per-address connection limits are lifted so that tests may send many lines
// and open many connections quickly; no DNS or ident lookups are made.
class IrcServerProcess {
public:
    enum class Kind { Ngircd, Inspircd };

    // For a data-driven test: a column "kind" with a row for each server.
    static void addKindRows();
    // The kind in the "kind" column of the row that runs.
    static Kind rowKind();

    struct Options {
        // Idle clients are sent a PING this often and dropped when they leave it unanswered for
        // as long again. ngircd accepts no less than 5 s and rounds smaller values up.
        int pingIntervalSeconds = 120;
        // Registration waits until the client answers a PING that carries a random token.
        bool pingBeforeRegistration = false;
        // The message of the day; with none the server answers 422 in its place.
        QStringList motd;
        // With a certificate and its key, both in PEM form, the server also listens for TLS.
        QByteArray tlsCertificate;
        QByteArray tlsKey;
        // inspircd only: more configuration tags, such as modules and server links, as they are.
        QString extraConfig;
    };

    // inspircd with the modules of today's IRC, as the recorded sessions load them: the IRCv3
    // capabilities, standard replies, MONITOR, a channel history of 50 lines (+H), and an oper
    // "admin" with the password "testpass" who may change hosts. ngircd takes none of it.
    static Options withIrcv3Modules();

    explicit IrcServerProcess(Kind kind)
        : IrcServerProcess(kind, Options{})
    {
    }
    IrcServerProcess(Kind kind, Options options);
    ~IrcServerProcess();
    IrcServerProcess(const IrcServerProcess&) = delete;
    IrcServerProcess& operator=(const IrcServerProcess&) = delete;

    static QString binary(Kind kind);
    static bool available(Kind kind);

    // Returns once the server accepts connections, or false with errorString() set when it
    // could not be started within a few seconds.
    bool start();
    // start() for the test that runs: false when the server is not installed, which skips the
    // test, or does not start, which fails it. Either way the test is to return.
    bool startForTest();
    // Ends the server with SIGTERM, and with SIGKILL when it does not go in time.
    void stop();
    // Ends the server at once with SIGKILL, as a crash would: it says nothing to its clients.
    void kill();
    // Starts the server again, after stop() or kill(), on the port it had.
    bool restart();
    // SIGSTOP: the server keeps its connections open and answers nothing until resume()
    // continues it with SIGCONT.
    void pause();
    void resume();

    Kind kind() const { return serverKind; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return listenPort; }
    quint16 tlsPort() const { return tlsListenPort; } // 0 without TLS
    QString serverName() const;
    // The interval the server really uses (see Options).
    int pingIntervalSeconds() const;
    QString errorString() const { return error; }
    // Everything the server has logged so far.
    QString output() const;

private:
    enum class Launch { Ready, PortTaken, Failed };
    Launch launch(quint16 port, quint16 tlsPort);
    QString config(quint16 port, quint16 tlsPort) const;
    QStringList arguments() const;
    QString path(const QString& name) const { return dir.filePath(name); }
    bool writeFile(const QString& name, const QByteArray& contents);
    QString failure(const QString& what) const;

    Kind serverKind;
    Options options;
    QTemporaryDir dir;
    TestProcess process;
    quint16 listenPort = 0;
    quint16 tlsListenPort = 0;
    QString error;
};

Q_DECLARE_METATYPE(IrcServerProcess::Kind)
