/*
 * Brings up an accessibility bus for a test and records the events seen on it. start() runs three
 * stages in a fixed order: the launcher yields the bus address, that address is used to start the
 * registry, and the listener script then runs with its output going to a file. That file is the
 * only channel back: startListener() looks in it for the "ready" line and events() reads the rest
 * from it. stop() takes the stages down in reverse and also cleans up after a start that failed
 * halfway.
 */
#include "AccessibilityBus.h"

#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

const QString launcherProgram = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
// Debian's own interpreter, where python3-pyatspi is installed, whatever else is on the path.
const QString python = QStringLiteral("/usr/bin/python3");
const QString registryName = QStringLiteral("org.a11y.atspi.Registry");
const QString busConnectionName = QStringLiteral("accessibility bus of the test");

constexpr int startTimeoutMs = 10000;
constexpr int stopTimeoutMs = 5000;

QString listenerScript()
{
    return QStringLiteral(VESK_TEST_SUPPORT_DIR "/accessibility_events.py");
}

// Asks the interpreter itself by importing the module. An interpreter that cannot start, takes
// longer than the time limit, crashes or exits with an error counts as not installed.
bool pyatspiInstalled()
{
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    return probe.waitForFinished(startTimeoutMs) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

QDBusMessage busCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return call;
}

// Ends a process that is not this one's child: SIGTERM, then SIGKILL when it does not go in time.
void endProcess(qint64 id)
{
    // Signal 0 delivers nothing and just tests whether the process id can be signalled. Polling is
    // needed because a process that is not a child cannot be waited for.
    const auto gone = [id] { return ::kill(pid_t(id), 0) != 0; };
    ::kill(pid_t(id), SIGTERM);
    const QDeadlineTimer deadline(stopTimeoutMs);
    while (!gone() && !deadline.hasExpired())
        QThread::msleep(20);
    if (!gone())
        ::kill(pid_t(id), SIGKILL);
}

} // namespace

QString AccessibilityBus::missing()
{
    QStringList absent;
    if (!SessionBus::available())
        absent.append(QStringLiteral("dbus-daemon"));
    if (!QFileInfo(launcherProgram).isExecutable())
        absent.append(QStringLiteral("at-spi2-core (%1)").arg(launcherProgram));
    // The import is tried only when the interpreter is there; either failure is reported as the
    // same package.
    if (!QFileInfo(python).isExecutable() || !pyatspiInstalled())
        absent.append(QStringLiteral("python3-pyatspi"));
    return absent.join(QStringLiteral(", "));
}

bool AccessibilityBus::start()
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(dir.errorString());
        return false;
    }
    // Each stage needs the one before it, so the first failure skips the rest. The stop() below
    // then ends whatever did start and leaves the error text in place for the caller.
    if (startLauncher() && startRegistry() && startListener())
        return true;
    stop();
    return false;
}

bool AccessibilityBus::startLauncher()
{
    TestProcess::Launch launch;
    launch.program = launcherProgram;
    launch.folder = dir.path();
    launch.outputFile = dir.filePath("launcher.log");
    // The bus's socket goes into the test's own folder.
    launch.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    if (!launcher.start(launch)) {
        error = QStringLiteral("at-spi-bus-launcher ") + launcher.errorString();
        return false;
    }
    // GetAddress -> s; the launcher starts the bus when first asked.
    const QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Asked again until it succeeds, since the launcher needs time to appear on the session bus.
    // The reply type must be checked as well as the text: an error reply can carry its message as
    // the first argument, which would otherwise pass for an address.
    const auto answered = [&] {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(getAddress);
        busAddress = reply.arguments().value(0).toString();
        return reply.type() == QDBusMessage::ReplyMessage && !busAddress.isEmpty();
    };
    if (launcher.waitUntil(answered, startTimeoutMs) != TestProcess::Wait::Ready) {
        error = QStringLiteral("at-spi-bus-launcher gave no bus address");
        return false;
    }
    return true;
}

bool AccessibilityBus::startRegistry()
{
    // A private connection under its own name, needed just for these two calls.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, busConnectionName);
    // StartServiceByName(s name, u flags) -> u; GetConnectionUnixProcessID(s name) -> u
    const QDBusMessage started =
        bus.call(busCall(QStringLiteral("StartServiceByName"), {registryName, 0u}), QDBus::Block,
                 startTimeoutMs);
    // The registry is started by the bus and is not a child of this process, so its process id has
    // to be asked for; stop() needs it to end the registry.
    const QDBusMessage owner =
        bus.call(busCall(QStringLiteral("GetConnectionUnixProcessID"), {registryName}));
    // Done before the replies are checked, so that a failure releases the name too. While the name
    // is in use, connectToBus() would hand back the old connection and ignore a new address.
    QDBusConnection::disconnectFromBus(busConnectionName);
    if (started.type() != QDBusMessage::ReplyMessage ||
        owner.type() != QDBusMessage::ReplyMessage) {
        error = QStringLiteral("the accessibility bus started no registry: %1 %2")
                    .arg(started.errorMessage(), owner.errorMessage());
        return false;
    }
    registryId = owner.arguments().value(0).toUInt();
    return registryId > 0;
}

bool AccessibilityBus::startListener()
{
    TestProcess::Launch launch;
    launch.program = python;
    // With -u Python does not buffer its output. Written to a file, the lines would otherwise
    // arrive in blocks, and both the wait for "ready" and events() would lag behind.
    launch.arguments = {QStringLiteral("-u"), listenerScript()};
    launch.folder = dir.path();
    launch.outputFile = dir.filePath("events.txt");
    if (!listener.start(launch)) {
        error = QStringLiteral("the listener ") + listener.errorString();
        return false;
    }
    // The file is opened afresh for each look, and the line break is part of the match, so a
    // half-written line does not count.
    const auto listening = [this] {
        QFile printed(dir.filePath("events.txt"));
        return printed.open(QIODevice::ReadOnly) && printed.readAll().contains("ready\n");
    };
    if (listener.waitUntil(listening, startTimeoutMs) != TestProcess::Wait::Ready) {
        QFile printed(dir.filePath("events.txt"));
        printed.open(QIODevice::ReadOnly);
        error = QStringLiteral("the listener did not listen: ") +
                QString::fromLocal8Bit(printed.readAll());
        return false;
    }
    return true;
}

// May be called more than once: after a failed start, by the test and by the destructor. The
// registry's id is set to 0 as it is used, so a second call cannot signal a process that has since
// been given the same id.
void AccessibilityBus::stop()
{
    listener.stop();
    if (registryId > 0)
        endProcess(std::exchange(registryId, 0));
    // The launcher takes its bus with it.
    launcher.stop();
}

QStringList AccessibilityBus::events() const
{
    QFile printed(dir.filePath("events.txt"));
    if (!printed.open(QIODevice::ReadOnly))
        return {};
    // "ready\nfocus a\nfoc" splits into three parts, and the unfinished "foc" is dropped until a
    // later call. When the text ends with a line break the last part is empty, and even an empty
    // file gives one part, so there is one to remove.
    QStringList lines = QString::fromUtf8(printed.readAll()).split(QLatin1Char('\n'));
    // The last line is complete only once its line break is there.
    lines.removeLast();
    lines.removeAll(QStringLiteral("ready"));
    return lines;
}
