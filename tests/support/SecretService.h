#pragma once

#include "SessionBus.h"
#include "TestProcess.h"

#include <QString>
#include <QTemporaryDir>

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
