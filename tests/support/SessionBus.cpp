#include "SessionBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

constexpr int startTimeoutMs = 5000;
constexpr int stopTimeoutMs = 5000;

QString daemonBinary()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

// The system's session configuration would add the installed services, which the bus would
// start when a name of theirs is called, and include files of the machine's own.
QByteArray configuration(const QString& socketPath)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socketPath.toUtf8().toPercentEncoding("/", "~") +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

SessionBus::~SessionBus()
{
    stop();
}

bool SessionBus::available()
{
    return !daemonBinary().isEmpty();
}

bool SessionBus::start()
{
    if (!available()) {
        error = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(dir.errorString());
        return false;
    }
    const QString configFile = dir.filePath(QStringLiteral("session.conf"));
    QFile config(configFile);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(configuration(dir.filePath(QStringLiteral("bus")))) < 0 || !config.flush()) {
        error = QStringLiteral("cannot write %1: %2").arg(configFile, config.errorString());
        return false;
    }
    config.close();

    daemon = std::make_unique<QProcess>();
    // Its complaints (as root: "Failed to set fd limit") stay out of the test's output; they are
    // in errorString() when it fails.
    daemon->setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
    // Takes the bus down with a test that crashes or is killed.
    daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // The address is printed on standard output once the bus listens.
    daemon->start(daemonBinary(), {QStringLiteral("--config-file=") + configFile,
                                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!daemon->canReadLine() && daemon->state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        daemon->waitForReadyRead(int(deadline.remainingTime()));
    if (!daemon->canReadLine()) {
        error =
            QStringLiteral("dbus-daemon gave no address: %1 %2")
                .arg(daemon->errorString(), QString::fromLocal8Bit(daemon->readAllStandardError()));
        stop();
        return false;
    }
    busAddress = QString::fromUtf8(daemon->readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
    return true;
}

void SessionBus::stop()
{
    if (!daemon)
        return;
    if (daemon->state() != QProcess::NotRunning) {
        daemon->terminate();
        if (!daemon->waitForFinished(stopTimeoutMs)) {
            daemon->kill();
            daemon->waitForFinished(stopTimeoutMs);
        }
    }
    daemon.reset();
}
