/*
 * Starts an Xvfb server as a child process, learns through a pipe which display it chose, and ends
 * it in the destructor.
 */
#include "VirtualDisplay.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

VirtualDisplay::~VirtualDisplay()
{
    // After a failed fork the id is -1, which kill() would take as nearly every process.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

QByteArray VirtualDisplay::start()
{
    int numberPipe[2];
    if (::pipe(numberPipe) != 0)
        return {};
    pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(numberPipe[0]);
        const QByteArray descriptor = QByteArray::number(numberPipe[1]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", descriptor.constData(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(numberPipe[1]);
    QByteArray number;
    pollfd waiting{numberPipe[0], POLLIN, 0};
    char c = 0;
    // Allows 10 seconds per byte. If Xvfb cannot be run, the pipe closes and the loop ends; "99"
    // and a newline give ":99".
    while (pid > 0 && ::poll(&waiting, 1, 10000) == 1 && ::read(numberPipe[0], &c, 1) == 1 &&
           c != '\n')
        number += c;
    ::close(numberPipe[0]);
    return number.isEmpty() ? QByteArray() : ':' + number;
}
