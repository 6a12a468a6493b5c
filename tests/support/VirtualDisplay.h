#pragma once

#include <QByteArray>

#include <sys/types.h>

// An X display of the suite's own: Xvfb, which picks a free display and writes its number to the
// descriptor given. It goes with the suite, by its process id, or with the suite's own end.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's name (":5"); empty when Xvfb could not be started.
    QByteArray start();

private:
    pid_t pid = -1;
};
