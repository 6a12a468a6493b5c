/*
 * Runs a real ZNC on a configuration written anew for each launch. start() takes a free loopback
 * port and launch() writes configs/znc.conf for it, hands the folder over when the suite runs as
 * root, starts the process and waits until it both reports its listener and accepts a connection.
 * A port taken in the meantime sends start() round again with another one, while other failures
 * end it. ZNC's output goes to znc.out in the same temporary folder, and readiness, the taken port
 * and the error texts are read from there.
 */
#include "ZncProcess.h"

#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

// Counts for one launch, not for start() as a whole: with three attempts the waits alone can add
// up to 30 s.
constexpr int startTimeoutMs = 10000;
constexpr int attempts = 3;

// The account of "nobody" on Debian, which ZNC runs as under root: as root it would wait 30 s
// before it starts.
constexpr uid_t unprivilegedId = 65534;

// ZNC prints this once its listener is bound; and this when the port is taken.
const QString listeningMessage = QStringLiteral("Staying open for debugging");
// Looked for only after the wait has failed; it tells a lost race for the port, which another
// attempt can win, from other failures.
const QString portTakenMessage = QStringLiteral("Unable to bind");

// ZNC keeps a password as the SHA-256 of the password and a salt, in hexadecimal.
const QByteArray salt = "vesk-tests-salt-0123";

} // namespace

ZncProcess::ZncProcess(quint16 serverPort)
    : serverPort(serverPort)
{
}

ZncProcess::~ZncProcess()
{
    // Runs before the members are destroyed, so ZNC has been told to end before its folder is
    // removed.
    stop();
}

QString ZncProcess::binary()
{
    return QStandardPaths::findExecutable(QStringLiteral("znc"));
}

QByteArray ZncProcess::serverPassword(const QByteArray& password)
{
    // The QByteArray comes first so that + joins text; user + '/' on the bare array would be
    // pointer arithmetic.
    return QByteArray(user) + '/' + network + ':' + password;
}

bool ZncProcess::startForTest()
{
    // Asked before start(), which reports a missing program as an error and would so fail the test
    // instead of skipping it.
    if (binary().isEmpty()) {
        QTest::qSkip("znc is not installed; the test needs the real bouncer", __FILE__, __LINE__);
        return false;
    }
    if (!start()) {
        QTest::qFail(qPrintable(errorString()), __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool ZncProcess::start()
{
    // A repeated start() ends the former process first. The port is reset as well, so port() is 0
    // unless this start succeeds.
    stop();
    error.clear();
    listenPort = 0;
    if (binary().isEmpty()) {
        error = QStringLiteral("znc is not installed");
        return false;
    }
    // ZNC looks for configs/znc.conf below its data folder. mkpath() also succeeds when the folder
    // is there from an earlier start.
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("configs"))) {
        error = QStringLiteral("no temporary folder: ") + dir.errorString();
        return false;
    }
    // The port is free when the kernel hands it out but may be taken before ZNC binds it.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port == 0) {
            error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        switch (launch(port)) {
        case Launch::Ready:
            listenPort = port;
            return true;
        case Launch::Failed:
            return false;
        case Launch::PortTaken:
            // Leaves the switch only; the loop goes on with a new port.
            break;
        }
    }
    // Each attempt lost its port. error still holds the text launch() made for the last one.
    return false;
}

ZncProcess::Launch ZncProcess::launch(quint16 port)
{
    QFile file(path(QStringLiteral("configs/znc.conf")));
    // Truncated, because an earlier attempt may have left a configuration with another port.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config(port)) < 0) {
        error = QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") +
                file.errorString();
        return Launch::Failed;
    }
    // Closed before ZNC starts, so that what QFile still buffers is in the file when ZNC reads it.
    file.close();
    // ZNC writes into its data folder (its configuration, the modules' data) as the user it runs
    // as.
    if (TestProcess::runningAsRoot()) {
        // The folder itself is put in by hand, as the iterator gives only what lies below it.
        QStringList owned{dir.path()};
        for (QDirIterator entry(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                                QDirIterator::Subdirectories);
             entry.hasNext();)
            owned.append(entry.next());
        for (const QString& name : owned) {
            if (::chown(QFile::encodeName(name).constData(), unprivilegedId, unprivilegedId) != 0) {
                error = QStringLiteral("cannot hand ") + name + QStringLiteral(" to nobody");
                return Launch::Failed;
            }
        }
    }
    TestProcess::Launch run;
    run.program = binary();
    // In the foreground ZNC stays the process started here, which stop() can then end; without
    // colours its output is plain text to search.
    run.arguments = {QStringLiteral("--foreground"), QStringLiteral("--no-color"),
                     QStringLiteral("--datadir"), dir.path()};
    run.folder = dir.path();
    run.outputFile = path(QStringLiteral("znc.out"));
    run.leaveRoot = true;
    if (!process.start(run)) {
        error = failure(process.errorString());
        return Launch::Failed;
    }
    // Both are needed: another program holding the port would accept connections too, and only the
    // message shows that ZNC bound it.
    const TestProcess::Wait waited = process.waitUntil(
        [&] { return output().contains(listeningMessage) && acceptsConnections(port); },
        startTimeoutMs);
    if (waited == TestProcess::Wait::Ready)
        return Launch::Ready;
    const bool portTaken = output().contains(portTakenMessage);
    error = failure(waited == TestProcess::Wait::Exited
                        ? QStringLiteral("exited with code %1 before accepting connections")
                              .arg(process.exitCode())
                        : QStringLiteral("did not accept connections on port %1 within %2 s")
                              .arg(port)
                              .arg(startTimeoutMs / 1000));
    // After a timeout ZNC is still running; it has to be gone before a further attempt writes a
    // new configuration into its folder.
    stop();
    return portTaken ? Launch::PortTaken : Launch::Failed;
}

void ZncProcess::stop()
{
    process.stop();
}

QString ZncProcess::output() const
{
    // Read afresh on each call, which lets the wait in launch() see the output grow.
    return QString::fromUtf8(contentsOf(path(QStringLiteral("znc.out"))));
}

QString ZncProcess::failure(const QString& what) const
{
    return QStringLiteral("znc ") + what + QStringLiteral(". Its output:\n") + output();
}

// The AutoClear settings are off, so buffered lines stay after they have been played to a client
// and the next one gets them too.
QByteArray ZncProcess::config(quint16 port) const
{
    // The salt follows the password, the order in which ZNC hashes a password given at login; the
    // result is 64 hexadecimal digits.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray(password) + salt, QCryptographicHash::Sha256).toHex();
    // No delay before connecting to the server, nor before connecting to it again.
    return "Version = 1.8.2\n"
           "ConnectDelay = 1\n"
           "ServerThrottle = 1\n"
           "<Listener l>\n"
           "  Port = " +
           QByteArray::number(port) +
           "\n"
           "  IPv4 = true\n"
           "  IPv6 = false\n"
           "  SSL = false\n"
           "  Host = 127.0.0.1\n"
           "</Listener>\n"
           "<User " +
           user +
           ">\n"
           "  <Pass password>\n"
           "    Method = SHA256\n"
           "    Hash = " +
           hash +
           "\n"
           "    Salt = " +
           salt +
           "\n"
           "  </Pass>\n"
           "  Nick = alice\n"
           "  AltNick = alice_\n"
           "  Ident = alice\n"
           "  RealName = Alice A\n"
           "  AutoClearChanBuffer = false\n"
           "  AutoClearQueryBuffer = false\n"
           "  ChanBufferSize = 50\n"
           "  <Network " +
           network +
           ">\n"
           "    Server = 127.0.0.1 " +
           QByteArray::number(serverPort) +
           "\n"
           "    <Chan " +
           channel +
           ">\n"
           "    </Chan>\n"
           "  </Network>\n"
           "</User>\n";
}
