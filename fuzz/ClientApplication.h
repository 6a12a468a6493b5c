#pragma once

// What the targets that run the whole client share: the application object on the offscreen
// platform, quiet, with folders of its own.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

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

// Makes the application object, which lives to the end of the process, and returns the
// temporary folder that holds everything the client stores (settings, logs, caches) in place of
// the user's own folders; empty when there is none. Qt takes out the arguments it knows, so it
// gets the program's name only and libFuzzer keeps its own.
inline QString start(char* program)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(messageFilter);
    static QTemporaryDir home;
    if (!home.isValid())
        return {};
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable,
                QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(variable)));
    static int qtArgc = 1;
    static char* qtArgv[] = {program, nullptr};
    new QApplication(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    return home.path();
}

} // namespace ClientApplication
