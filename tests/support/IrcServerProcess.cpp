/*
 * Writes a configuration for ngircd or inspircd into a temporary folder, launches the server on
 * free loopback ports and waits until its log and a TCP connection both show that it is ready.
 * start() picks the ports and repeats launch() when another program took one; restart() goes
 * through the same launch() with the ports kept from the last successful start. The log files
 * serve both as the readiness signal and as the text of error messages, so output() is read while
 * the server runs and after it has ended.
 */
#include "IrcServerProcess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace {

// Applies to each launch separately, so a repeated attempt gets the full time again.
constexpr int startTimeoutMs = 15000;
constexpr int attempts = 3;

// ngircd refuses smaller ping and pong timeouts.
constexpr int ngircdMinimumPingSeconds = 5;

// Both servers print this when the port is no longer free; ngircd then exits, inspircd stays up
// without a listener.
const QString portTakenMessage = QStringLiteral("Address already in use");

// The name serves to find the executable, to name the configuration file and to begin error
// messages.
QString programName(IrcServerProcess::Kind kind)
{
    return kind == IrcServerProcess::Kind::Ngircd ? QStringLiteral("ngircd")
                                                  : QStringLiteral("inspircd");
}

// A file that cannot be opened reads as empty text, which lets output() be polled before the
// server has created its log.
QString readFile(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The tags go into extraConfig, which config() appends unchanged to the inspircd configuration.
IrcServerProcess::Options IrcServerProcess::withIrcv3Modules()
{
    Options options;
    options.extraConfig = QStringLiteral(
        "<module name=\"cap\">\n<module name=\"ircv3\">\n<module name=\"ircv3_accounttag\">\n"
        "<module name=\"ircv3_batch\">\n<module name=\"ircv3_capnotify\">\n"
        "<module name=\"ircv3_chghost\">\n<module name=\"ircv3_ctctags\">\n"
        "<module name=\"ircv3_echomessage\">\n<module name=\"ircv3_invitenotify\">\n"
        "<module name=\"ircv3_labeledresponse\">\n<module name=\"ircv3_msgid\">\n"
        "<module name=\"ircv3_servertime\">\n<module name=\"monitor\">\n<module name=\"namesx\">\n"
        "<module name=\"uhnames\">\n<module name=\"setname\">\n<module name=\"chanhistory\">\n"
        "<module name=\"chghost\">\n<module name=\"services_account\">\n"
        "<chanhistory maxlines=\"50\">\n"
        "<class name=\"all\" commands=\"*\" privs=\"*\" usermodes=\"*\" chanmodes=\"*\">\n"
        "<type name=\"NetAdmin\" classes=\"all\">\n"
        "<oper name=\"admin\" password=\"testpass\" host=\"*@127.0.0.1\" type=\"NetAdmin\">\n");
    return options;
}

IrcServerProcess::IrcServerProcess(Kind kind, Options options)
    : serverKind(kind)
    , options(std::move(options))
{
}

// The server is stopped here, before the members are destroyed, so that it no longer uses the
// folder when QTemporaryDir removes it.
IrcServerProcess::~IrcServerProcess()
{
    stop();
}

// The sbin folders come first because servers are often installed there while the PATH of an
// ordinary user may lack them. The PATH is searched only when they hold no match; an empty result
// means not installed.
QString IrcServerProcess::binary(Kind kind)
{
    const QString name = programName(kind);
    const QString inSbin = QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return inSbin.isEmpty() ? QStandardPaths::findExecutable(name) : inSbin;
}

bool IrcServerProcess::available(Kind kind)
{
    return !binary(kind).isEmpty();
}

bool IrcServerProcess::startForTest()
{
    if (!available(serverKind)) {
        const QString why = programName(serverKind) +
                            QStringLiteral(" is not installed; the test needs the real server");
        // qSkip() and qFail() record the result but do not leave the calling test function, so the
        // false returned here has to make the test return.
        QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
        return false;
    }
    if (!start()) {
        QTest::qFail(qPrintable(errorString()), __FILE__, __LINE__);
        return false;
    }
    return true;
}

QString IrcServerProcess::serverName() const
{
    return serverKind == Kind::Ngircd ? QStringLiteral("irc.ngircd.test")
                                      : QStringLiteral("irc.inspircd.test");
}

// The configured interval is raised to what the server takes: 2 s becomes 5 for ngircd and stays 2
// for inspircd, where 0 becomes 1. config() writes this same value, so tests can base their
// waiting times on it.
int IrcServerProcess::pingIntervalSeconds() const
{
    const int minimum = serverKind == Kind::Ngircd ? ngircdMinimumPingSeconds : 1;
    return std::max(minimum, options.pingIntervalSeconds);
}

// Begins from a clean state: a running server is stopped and both ports are reset to 0. They are
// set again only after a launch succeeded, so port() gives 0 after a failed start and restart()
// then refuses to run.
bool IrcServerProcess::start()
{
    stop();
    error.clear();
    listenPort = 0;
    tlsListenPort = 0;
    if (!available(serverKind)) {
        error = programName(serverKind) + QStringLiteral(" is not installed");
        return false;
    }
    // conf.d is the include folder named in the ngircd configuration; it has to exist but stays
    // empty.
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("conf.d"))) {
        error = QStringLiteral("no temporary folder: ") + dir.errorString();
        return false;
    }
    // Under root ngircd runs as another user, who must reach its files but need not list them.
    if (TestProcess::runningAsRoot()) {
        // The folder gets mode 0711, enough to open a file by its known name. conf.d gets 0755,
        // because a server that looks for include files there has to list it.
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto enter = QFileDevice::ExeGroup | QFileDevice::ExeOther;
        const auto read = QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QFile::setPermissions(dir.path(), owner | enter);
        QFile::setPermissions(path(QStringLiteral("conf.d")), owner | enter | read);
    }
    // The port is free when the kernel hands it out but may be taken before the server binds it.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const quint16 port = freeLoopbackPort();
        const quint16 tlsPort = options.tlsCertificate.isEmpty() ? 0 : freeLoopbackPort();
        // Port 0 means that none was found. The TLS port is checked only when a certificate is
        // set, and it must differ from the plain one because each has its own listener.
        if (port == 0 || (!options.tlsCertificate.isEmpty() && (tlsPort == 0 || tlsPort == port))) {
            error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        // Only a taken port leads to another round with new numbers; any other failure would
        // recur, so it ends the start at once.
        switch (launch(port, tlsPort)) {
        case Launch::Ready:
            listenPort = port;
            tlsListenPort = tlsPort;
            error.clear();
            return true;
        case Launch::Failed:
            return false;
        case Launch::PortTaken:
            break;
        }
    }
    // Reached when every attempt met a taken port; error still holds the message of the last
    // launch.
    return false;
}

// Writes the files, starts the process and waits for it to become ready or fail. On failure error
// is set and no server is left running. The port members are left to the caller, which is why
// start() stores them itself.
IrcServerProcess::Launch IrcServerProcess::launch(quint16 port, quint16 tlsPort)
{
    // Written anew for each launch, because the ports are part of the text.
    if (!writeFile(programName(serverKind) + QStringLiteral(".conf"),
                   config(port, tlsPort).toUtf8()))
        return Launch::Failed;
    if (tlsPort != 0 &&
        (!writeFile(QStringLiteral("tls-certificate.pem"), options.tlsCertificate) ||
         !writeFile(QStringLiteral("tls-key.pem"), options.tlsKey)))
        return Launch::Failed;
    // config() names this file under the same condition, so the server is not pointed to a file
    // that was not written.
    if (!options.motd.isEmpty() && !writeFile(QStringLiteral("motd.txt"),
                                              options.motd.join(QLatin1Char('\n')).toUtf8() + '\n'))
        return Launch::Failed;

    // inspircd appends to its log; what an earlier attempt left there would mislead.
    QFile::remove(path(QStringLiteral("ircd.log")));

    TestProcess::Launch run;
    run.program = binary(serverKind);
    run.arguments = arguments();
    run.folder = dir.path();
    run.outputFile = path(QStringLiteral("server.out"));
    // ngircd would switch away from root by itself, which clears the parent-death signal.
    run.leaveRoot = serverKind == Kind::Ngircd;
    if (!process.start(run)) {
        error = failure(process.errorString());
        return Launch::Failed;
    }

    // The TCP check alone could be answered by whoever took the port; the server's own line
    // says that it holds the port. ngircd opens its TLS port after the plain one.
    const QString ready =
        serverKind == Kind::Ngircd
            ? QStringLiteral("Now listening on [127.0.0.1]:%1").arg(tlsPort != 0 ? tlsPort : port)
            : QStringLiteral("is now running as");
    // The condition also ends the wait on the message about a taken port, so that a retry need not
    // sit out the whole timeout. The connection attempts come after the log check and are skipped
    // until the ready line has appeared.
    const TestProcess::Wait waited = process.waitUntil(
        [&] {
            // inspircd stays up without a listener when the port is taken.
            const QString log = output();
            return log.contains(portTakenMessage) ||
                   (log.contains(ready) && acceptsConnections(port) &&
                    (tlsPort == 0 || acceptsConnections(tlsPort)));
        },
        startTimeoutMs);
    // A wait that ended as Ready may mean either a working server or a taken port, so the log is
    // read again to tell them apart.
    const bool portTaken = output().contains(portTakenMessage);
    if (waited == TestProcess::Wait::Ready && !portTaken)
        return Launch::Ready;
    // The exit is reported first, but the result below depends on portTaken alone. An ngircd that
    // exits over a taken port thus leaves an "exited with code" message and still returns
    // PortTaken, which makes start() try again.
    if (waited == TestProcess::Wait::Exited)
        error = failure(QStringLiteral("exited with code %1 before accepting connections")
                            .arg(process.exitCode()));
    else if (portTaken)
        error = failure(QStringLiteral("could not listen on port %1").arg(port));
    else
        error = failure(QStringLiteral("did not accept connections on port %1 within %2 s")
                            .arg(port)
                            .arg(startTimeoutMs / 1000));
    // An inspircd without a listener is still running at this point and has to go before the next
    // attempt replaces its files.
    stop();
    return portTaken ? Launch::PortTaken : Launch::Failed;
}

// Makes a single attempt, since clients expect the server on its old port and another one would
// not help. The ports are kept even if the launch fails, so restart() can be called again.
bool IrcServerProcess::restart()
{
    if (listenPort == 0) {
        error = QStringLiteral("the server was never started");
        return false;
    }
    stop();
    error.clear();
    // Both servers listen with SO_REUSEADDR: what the last one left on the port is no hindrance.
    return launch(listenPort, tlsListenPort) == Launch::Ready;
}

void IrcServerProcess::kill()
{
    process.kill();
}

void IrcServerProcess::pause()
{
    process.pause();
}

void IrcServerProcess::resume()
{
    process.resume();
}

// Also called by start() and the destructor when no server may be running. The ports and the
// folder are kept, which restart() relies on; port() therefore still returns the old number after
// a stop.
void IrcServerProcess::stop()
{
    process.stop();
}

// Reads the files in full on each call. For inspircd the log file follows the captured output, so
// the order of the text is not the order in time between the two.
QString IrcServerProcess::output() const
{
    QString text = readFile(path(QStringLiteral("server.out")));
    if (serverKind == Kind::Inspircd)
        text += readFile(path(QStringLiteral("ircd.log")));
    return text;
}

// Replaces a file left by an earlier launch. The mode is 0644 because under root ngircd reads its
// files as another user; failing to set it counts as a failed write.
bool IrcServerProcess::writeFile(const QString& name, const QByteArray& contents)
{
    QFile file(path(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) >= 0 &&
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return true;
    error = QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") +
            file.errorString();
    return false;
}

// Keeps the last 30 non-empty lines, where the cause of a failure is likely to be: of 100 lines,
// mid(70) drops the first 70.
QString IrcServerProcess::failure(const QString& what) const
{
    QStringList lines = output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype shown = 30;
    if (lines.size() > shown)
        lines = lines.mid(lines.size() - shown);
    return programName(serverKind) + QLatin1Char(' ') + what + QStringLiteral(". Its output:\n") +
           lines.join(QLatin1Char('\n'));
}

// Both servers are kept in the foreground, as a server that forked away would leave the fixture
// holding the PID of a process that has ended. --passive stops ngircd from connecting to other
// servers by itself.
QStringList IrcServerProcess::arguments() const
{
    const QString configFile = path(programName(serverKind) + QStringLiteral(".conf"));
    if (serverKind == Kind::Ngircd)
        return {QStringLiteral("--nodaemon"), QStringLiteral("--passive"),
                QStringLiteral("--config"), configFile};
    QStringList arguments{QStringLiteral("--config=") + configFile, QStringLiteral("--nofork")};
    // inspircd refuses to run as root unless told to.
    if (TestProcess::runningAsRoot())
        arguments << QStringLiteral("--runasroot");
    return arguments;
}

// Builds the text without writing anything. A tlsPort of 0 leaves out the TLS section, and paths
// are absolute or based on the temporary folder, so nothing depends on the system's own
// configuration.
QString IrcServerProcess::config(quint16 port, quint16 tlsPort) const
{
    const QString certificate = path(QStringLiteral("tls-certificate.pem"));
    const QString key = path(QStringLiteral("tls-key.pem"));
    const QString ping = QString::number(pingIntervalSeconds());
    const QString motd = path(QStringLiteral("motd.txt"));
    QString text;
    if (serverKind == Kind::Ngircd) {
        // No PidFile: the fixture holds the PID, and under root the server runs as a user who
        // may read its files but not write into the folder.
        text = QStringLiteral("[Global]\n"
                              "Name = %1\n"
                              "Info = Vesk test server\n"
                              "AdminInfo1 = Vesk tests\n"
                              "AdminInfo2 = loopback\n"
                              "AdminEMail = vesk@localhost\n"
                              "Listen = 127.0.0.1\n"
                              "Ports = %2\n")
                   .arg(serverName())
                   .arg(port);
        if (!options.motd.isEmpty())
            text += QStringLiteral("MotdFile = %1\n").arg(motd);
        // A penalty time of 0 turns off the throttling of clients that send many lines.
        text += QStringLiteral("[Limits]\n"
                               "MaxConnectionsIP = 0\n"
                               "MaxJoins = 0\n"
                               "MaxPenaltyTime = 0\n"
                               "PingTimeout = %1\n"
                               "PongTimeout = %1\n")
                    .arg(ping);
        // The empty include folder keeps the snippets of a system installation out.
        text +=
            QStringLiteral("[Options]\n"
                           "DNS = no\n"
                           "Ident = no\n"
                           "PAM = no\n"
                           "IncludeDir = %1\n"
                           "RequireAuthPing = %2\n")
                .arg(path(QStringLiteral("conf.d")),
                     options.pingBeforeRegistration ? QStringLiteral("yes") : QStringLiteral("no"));
        // ngircd takes its TLS ports from this section, apart from the plain port under [Global].
        if (tlsPort != 0)
            text += QStringLiteral("[SSL]\n"
                                   "CertFile = %1\n"
                                   "KeyFile = %2\n"
                                   "Ports = %3\n")
                        .arg(certificate, key)
                        .arg(tlsPort);
        // extraConfig is not added here, since its tags are in the format of inspircd.
        return text;
    }

    // One connect class for everyone. The penalty threshold and command rate are far beyond
    // what a test sends, and without fake lag nothing is delayed.
    text = QStringLiteral(
               "<server name=\"%1\" description=\"Vesk test server\" network=\"TestNet\">\n"
               "<admin name=\"Vesk tests\" nick=\"vesk\" email=\"vesk@localhost\">\n"
               "<bind address=\"127.0.0.1\" port=\"%2\" type=\"clients\">\n"
               "<connect name=\"tests\" allow=\"*\" timeout=\"20\" pingfreq=\"%3\"\n"
               "         maxchans=\"100\" localmax=\"1000\" globalmax=\"1000\" limit=\"5000\"\n"
               "         maxconnwarn=\"no\" resolvehostnames=\"no\" useident=\"no\"\n"
               "         threshold=\"1000000\" commandrate=\"1000000\" fakelag=\"no\"\n"
               "         recvq=\"1M\" softsendq=\"1M\" hardsendq=\"4M\">\n"
               "<path configdir=\"%4\" datadir=\"%4\" logdir=\"%4\" runtimedir=\"%4\">\n"
               "<pid file=\"%5\">\n"
               "<log method=\"file\" type=\"* -USERINPUT -USEROUTPUT\" level=\"default\"\n"
               "     target=\"%6\" flush=\"1\">\n"
               // Never used with resolvehostnames off; keeps the resolver on loopback anyway.
               "<dns server=\"127.0.0.1\" timeout=\"1\">\n"
               "<options prefixquit=\"Quit: \">\n")
               .arg(serverName())
               .arg(port)
               .arg(ping)
               .arg(dir.path(), path(QStringLiteral("inspircd.pid")),
                    path(QStringLiteral("ircd.log")));
    if (!options.motd.isEmpty())
        text += QStringLiteral("<files motd=\"%1\">\n").arg(motd);
    // The module holds back registration until the PING is answered, and killonbadreply
    // disconnects a client that answers with the wrong text.
    if (options.pingBeforeRegistration)
        text += QStringLiteral("<module name=\"conn_waitpong\">\n"
                               "<waitpong sendsnotice=\"yes\" killonbadreply=\"yes\">\n");
    // TLS is a second bind tag that refers to the profile by its name "tests"; the plain listener
    // above stays open beside it.
    if (tlsPort != 0)
        text += QStringLiteral("<module name=\"ssl_gnutls\">\n"
                               "<sslprofile name=\"tests\" provider=\"gnutls\" certfile=\"%1\"\n"
                               "            keyfile=\"%2\" dhfile=\"\" requestclientcert=\"no\">\n"
                               "<bind address=\"127.0.0.1\" port=\"%3\" type=\"clients\" "
                               "sslprofile=\"tests\">\n")
                    .arg(certificate, key)
                    .arg(tlsPort);
    // The extra tags come last and are not checked, so a mistake in them shows up as a failed
    // launch with the server's output in error.
    return text + options.extraConfig;
}

void IrcServerProcess::addKindRows()
{
    // The column type has to be known to Qt's meta-type system, which the Q_DECLARE_METATYPE in
    // the header provides.
    QTest::addColumn<Kind>("kind");
    QTest::newRow("ngircd") << Kind::Ngircd;
    QTest::newRow("inspircd") << Kind::Inspircd;
}

// Fetches the value as QFETCH would, but from outside the test function. It needs a current data
// row with a "kind" column of exactly this type, as addKindRows() sets up.
IrcServerProcess::Kind IrcServerProcess::rowKind()
{
    return *static_cast<Kind*>(QTest::qData("kind", qMetaTypeId<Kind>()));
}
