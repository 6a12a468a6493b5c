#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A program that a test runs beside itself: a server, a bus, a keyring daemon. What it prints
// goes to a file, which unlike a pipe nobody reads never fills up and stalls it; it ends with the
// test process when that crashes or is killed, and stop() ends it by its own id.
class TestProcess {
public:
    struct Launch {
        QString program;
        QStringList arguments;
        QString folder;     // the working folder
        QString outputFile; // standard output and standard error together
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Written to its standard input, which is then closed; else it reads from /dev/null.
        QByteArray input;
        // Under root, runs as "nobody": some daemons refuse root, or would leave it themselves
        // and so clear the signal that ends them with the test.
        bool leaveRoot = false;
    };

    TestProcess() = default;
    ~TestProcess() { stop(); }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    static bool runningAsRoot();

    // False with errorString() set when the program could not be run.
    bool start(const Launch& launch);
    // Ends it with SIGTERM, and with SIGKILL when it does not go in time; a paused one is
    // continued first, since it would take SIGTERM only then.
    void stop();
    // Ends it at once with SIGKILL, as a crash would.
    void kill();
    // SIGSTOP: it keeps what it has open and does nothing until resume() sends SIGCONT.
    void pause();
    void resume();
    // Waits up to the time given; doubles as the pause between two checks of a start.
    bool exitedWithin(int milliseconds);
    // Checks every 100 ms, for up to the time given, whether the program is ready as ready() tells,
    // and stops checking when it has exited.
    enum class Wait { Ready, Exited, TimedOut };
    Wait waitUntil(const std::function<bool()>& ready, int timeoutMs);
    int exitCode() const;
    QString errorString() const { return error; }

private:
    std::unique_ptr<QProcess> process;
    bool paused = false;
    QString error;
};

// A port on 127.0.0.1 that is free now, 0 when none is; a server started on it may still find it
// taken, and try again.
quint16 freeLoopbackPort();
// Whether something on 127.0.0.1 accepts a connection on the port.
bool acceptsConnections(quint16 port);
