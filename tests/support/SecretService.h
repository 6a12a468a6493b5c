#pragma once

#include "TestProcess.h"

#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of the test's own, on a socket in a temporary folder. It starts no service
// on demand: only what a test runs itself is ever on it.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus() { stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Returns once the bus takes connections, or false with errorString() set.
    bool start();
    void stop();
    QString address() const { return busAddress; }
    QString errorString() const { return error; }

    // Points this process's session bus at the address. D-Bus libraries read it when they first
    // connect and keep that connection, so it must come before anything in the process uses D-Bus.
    static void useInThisProcess(const QString& address);

private:
    QTemporaryDir dir;
    TestProcess process;
    QString busAddress;
    QString error;
};

// gnome-keyring's Secret Service on a session bus, with a login keyring of its own in a temporary
// folder, created on the first start and unlocked.
class SecretService {
public:
    explicit SecretService(const SessionBus& bus)
        : bus(bus)
    {
    }
    ~SecretService() { stop(); }
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    static bool available();
    // Returns once the service answers on the bus, or false with errorString() set.
    bool start();
    void stop();
    // Locks the login keyring, as the desktop does on a timeout or when the screen is locked; it
    // then stays locked, since unlocking it again takes a prompt.
    bool lockLoginKeyring();
    // Holds the keyring files and everything else the daemon writes.
    QString folder() const { return dir.path(); }
    QString errorString() const { return error; }

private:
    QString output() const;

    const SessionBus& bus;
    QTemporaryDir dir;
    TestProcess process;
    QString error;
};
