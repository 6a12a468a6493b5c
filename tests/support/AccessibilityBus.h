#pragma once

#include "TestProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The accessibility bus of a desktop session, on the test's own session bus and X display, as
// at-spi2-core starts it: at-spi-bus-launcher, which starts the bus and gives its address on the
// session bus, and the registry on it, started by the bus on demand, which tells applications
// which events a listener wants. A listener prints the events a screen reader acts on, one line
// each (tests/support/accessibility_events.py). Everything goes by its process id when it stops.
class AccessibilityBus {
public:
    AccessibilityBus() = default;
    ~AccessibilityBus() { stop(); }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // What of it is not installed, empty when all is.
    static QString missing();

    // Starts the bus, the registry and the listener, and returns once the listener listens; the
    // session bus and the display are those of this process's environment. False with
    // errorString() set when any could not be started within a few seconds.
    bool start();
    void stop();

    // The lines the listener has printed since it listened, "ready" left out.
    QStringList events() const;

    QString errorString() const { return error; }

private:
    bool startLauncher();
    bool startRegistry();
    bool startListener();

    QTemporaryDir dir;
    TestProcess launcher;
    TestProcess listener;
    QString busAddress;
    qint64 registryId = 0; // the registry the bus started
    QString error;
};
