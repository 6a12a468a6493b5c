/*
 * Runs one child program at a time through QProcess and steers it with signals. A successful
 * start() leaves a process object that stays, even after the program has exited or been killed,
 * until stop() or the next start(); without one the other calls do nothing or report an exit. The
 * paused flag ties pause(), resume() and stop() together.
 */
#include "TestProcess.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <grp.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

constexpr int startTimeoutMs = 5000;
// Applies once after SIGTERM and again after SIGKILL, so stop() can block for up to 10 seconds.
constexpr int stopTimeoutMs = 5000;

// The account of "nobody" on Debian.
constexpr uid_t unprivilegedId = 65534;

} // namespace

bool TestProcess::runningAsRoot()
{
    return ::geteuid() == 0;
}

bool TestProcess::start(const Launch& launch)
{
    stop();
    error.clear();
    process = std::make_unique<QProcess>();
    process->setProgram(launch.program);
    process->setArguments(launch.arguments);
    process->setWorkingDirectory(launch.folder);
    process->setProcessEnvironment(launch.environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Each start empties the file, so it holds the output of the latest run only.
    process->setStandardOutputFile(launch.outputFile, QIODevice::Truncate);
    // With input given, standard input stays a pipe, which is written and closed once the program
    // has started.
    if (launch.input.isEmpty())
        process->setStandardInputFile(QProcess::nullDevice());
    // Leaving root here, before the program runs, keeps the parent-death signal set afterwards.
    const bool leaveRoot = launch.leaveRoot && runningAsRoot();
    // Runs in the child between fork and exec, where only simple system calls are allowed; hence
    // the root check is done beforehand and captured by value.
    process->setChildProcessModifier([leaveRoot] {
        // Groups go first and the user last, since giving up root also gives up the right to
        // change groups. If a call fails, the child exits with 126 rather than run the program as
        // root.
        if (leaveRoot && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedId) != 0 ||
                          ::setuid(unprivilegedId) != 0))
            ::_exit(126);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    });
    process->start();
    if (!process->waitForStarted(startTimeoutMs)) {
        // The message has to be read before reset() destroys the process that holds it.
        error = QStringLiteral("could not be run: ") + process->errorString();
        process.reset();
        return false;
    }
    if (!launch.input.isEmpty()) {
        process->write(launch.input);
        // Takes effect after the buffered input has been written, and gives the program its end of
        // file.
        process->closeWriteChannel();
    }
    return true;
}

void TestProcess::stop()
{
    if (!process)
        return;
    resume();
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(stopTimeoutMs)) {
            process->kill();
            process->waitForFinished(stopTimeoutMs);
        }
    }
    process.reset();
}

void TestProcess::kill()
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->kill();
    process->waitForFinished(stopTimeoutMs);
    // SIGKILL ends a stopped process too, so no SIGCONT is owed any more.
    paused = false;
}

void TestProcess::pause()
{
    if (process && process->state() == QProcess::Running &&
        ::kill(pid_t(process->processId()), SIGSTOP) == 0)
        paused = true;
}

void TestProcess::resume()
{
    if (paused && process && ::kill(pid_t(process->processId()), SIGCONT) == 0)
        paused = false;
}

bool TestProcess::exitedWithin(int milliseconds)
{
    // waitForFinished() returns false both on a timeout and for a process that is already over;
    // the state tells them apart.
    return !process || process->waitForFinished(milliseconds) ||
           process->state() == QProcess::NotRunning;
}

TestProcess::Wait TestProcess::waitUntil(const std::function<bool()>& ready, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Serves as the delay between checks, and puts an exit before readiness, which something
        // other than the program might fulfil. With 250 ms, checks come at about 100, 200 and 300
        // ms; with 0, ready() is not called.
        if (exitedWithin(100))
            return Wait::Exited;
        if (ready())
            return Wait::Ready;
    }
    return Wait::TimedOut;
}

int TestProcess::exitCode() const
{
    return process ? process->exitCode() : -1;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // caller's server.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool acceptsConnections(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}
