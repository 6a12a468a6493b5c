#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A D-Bus session bus of a test's own: dbus-daemon with a configuration written to a temporary
// folder, listening on a socket there. It needs no machine id, starts no services on demand (a
// name is there only while a connection owns it) and lets every connection own any name.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    static bool available(); // dbus-daemon is installed

    // Returns once the bus accepts connections, having made it this process's session bus
    // (DBUS_SESSION_BUS_ADDRESS); false with errorString() set when it could not be started
    // within a few seconds. QtDBus reads the address when it first connects to the session bus,
    // so a test starts the bus before anything uses D-Bus.
    bool start();
    // Ends the daemon with SIGTERM, and with SIGKILL when it does not go in time.
    void stop();

    QString address() const { return busAddress; }
    QString errorString() const { return error; }

private:
    QTemporaryDir dir;
    std::unique_ptr<QProcess> daemon;
    QString busAddress;
    QString error;
};
