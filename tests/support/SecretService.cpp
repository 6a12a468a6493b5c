/*
 * Runs gnome-keyring-daemon as a child process on the bus it was given, and counts it as ready
 * once the Secret Service name has an owner there. start() ends any earlier daemon, prepares the
 * folders, builds the child's environment, launches it and then polls the bus. Questions to the
 * bus, and the call that locks the keyring, go through a short-lived connection that is closed
 * again after each use. The temporary folder belongs to the object, not to one run, so a keyring
 * made by the first start() is found again by the next.
 */
#include "SecretService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Counted from the moment the process has been launched, not from the call of start().
constexpr int startTimeoutMs = 10000;

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// Only the login keyring's own password; what the tests keep in it is theirs.
const QByteArray loginKeyringPassword = "vesk-test-login";

// A file that cannot be opened reads as an empty string, the same as an empty file.
QString readFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the call on a connection of its own, so that the process's session bus is left alone.
template <typename Call> bool onPrivateConnection(const QString& address, Call call)
{
    // The name is fixed, and QtDBus hands back the existing connection when a name is already in
    // use: so these calls must not be nested, and each closes its connection before it returns.
    const QString connectionName = QStringLiteral("vesk-test-probe");
    bool done = false;
    {
        // The handle lives in a block of its own, so that it is gone before disconnectFromBus()
        // drops the name. When the connection fails, the call is not made and the result is false.
        const QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
        done = connection.isConnected() && call(connection);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return done;
}

// Asks the bus who owns the name, not the service itself; an error reply counts as not owned.
bool nameOwned(const QString& address, const QString& name)
{
    return onPrivateConnection(address, [&name](const QDBusConnection& connection) {
        return connection.interface()->isServiceRegistered(name).value();
    });
}

} // namespace

bool SecretService::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
}

bool SecretService::start()
{
    // Makes a second start() a restart: the old daemon must let go of the bus name and the control
    // folder first.
    stop();
    error.clear();
    if (!available()) {
        error = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    const QDir folder(dir.path());
    // The daemon keeps its control socket in the runtime folder, which must be private.
    if (!dir.isValid() || !folder.mkpath(QStringLiteral("data")) ||
        !folder.mkpath(QStringLiteral("config")) || !folder.mkpath(QStringLiteral("runtime")) ||
        !QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner)) {
        error = QStringLiteral("no temporary folder for the keyring: ") + dir.errorString();
        return false;
    }

    // Its own home, so that neither the user's keyrings nor a running daemon are touched.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    // Read at each start, so the bus must be running by then; the daemon finds it through this
    // variable alone.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));

    // --unlock reads the login keyring's password from standard input, and creates the keyring
    // with it when there is none yet: so it is unlocked with no prompt.
    TestProcess::Launch run;
    run.program = QStringLiteral("gnome-keyring-daemon");
    // In the foreground the daemon stays the process that was launched, so that its exit can be
    // noticed and stop() reaches it.
    run.arguments = {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                     QStringLiteral("--unlock"),
                     QStringLiteral("--control-directory=") +
                         dir.filePath(QStringLiteral("runtime/keyring"))};
    run.folder = dir.path();
    run.outputFile = dir.filePath(QStringLiteral("daemon.out"));
    run.environment = environment;
    run.input = loginKeyringPassword;
    if (!process.start(run)) {
        error = QStringLiteral("gnome-keyring-daemon ") + process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        // Also paces the loop, at up to 50 ms a round; a daemon that dies early ends the wait at
        // once instead of using up the ten seconds.
        if (process.exitedWithin(50))
            break;
        if (nameOwned(bus.address(), secretServiceName))
            return true;
    }
    error =
        QStringLiteral("gnome-keyring-daemon did not answer on the bus. Its output:\n") + output();
    stop();
    return false;
}

// True for any reply that is not an error. What the reply says, such as which collections were
// locked, is not looked at.
bool SecretService::lockLoginKeyring()
{
    return onPrivateConnection(bus.address(), [](const QDBusConnection& connection) {
        QDBusMessage lock = QDBusMessage::createMethodCall(
            secretServiceName, QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        const QList<QDBusObjectPath> collections{
            QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))};
        lock << QVariant::fromValue(collections);
        return connection.call(lock).type() == QDBusMessage::ReplyMessage;
    });
}

// Leaves the folder and the error text as they are: start() relies on that when it sets the error
// and then stops.
void SecretService::stop()
{
    process.stop();
}

QString SecretService::output() const
{
    return readFile(dir.filePath(QStringLiteral("daemon.out")));
}
