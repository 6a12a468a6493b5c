#pragma once

// What the targets that run the whole client share: the application object on the offscreen
// platform, quiet, with folders of its own.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ClientApplication {

// Quiets Qt's warnings (the offscreen platform warns on every window shown); keeps the serious
// ones.
inline void messageFilter(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::abort();
}

// Makes the application object, which lives to the end of the process, with everything the
// client stores (settings, logs, caches) in a temporary folder in place of the user's own
// folders; ends the process when there is none. Qt takes out the arguments it knows, so it gets
// the program's name only and libFuzzer keeps its own.
inline void start(char* program)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(messageFilter);
    static QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "%s: no temporary folder\n", program);
        std::abort();
    }
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable,
                QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(variable)));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    static int qtArgc = 1;
    static char* qtArgv[] = {program, nullptr};
    new QApplication(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
}

// Runs the pump until the condition holds; false when it still does not after the limit, in
// milliseconds.
inline bool waitFor(const std::function<bool()>& condition, qint64 limit,
                    const std::function<void()>& pump)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(limit))
            return false;
        pump();
    }
    return true;
}

} // namespace ClientApplication
