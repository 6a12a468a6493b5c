/*
 * Starts the client and runs it until the event loop ends. The command line is parsed first and
 * can end the run at once with an error, the help or the version. Links are then offered to an
 * instance already running; if none takes them, this process listens for links itself, shows the
 * main frame, published as Form1, and opens its own links in it before entering the loop.
 */
#include "platform/ApplicationStyle.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "settings/Tsetup.h"
#include "shell/AppState.h"
#include "shell/CommandLine.h"
#include "shell/SingleInstance.h"
#include "shell/TForm1.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

// Platforms without a screen, where no one would see a box.
const QStringList headlessPlatforms = {QStringLiteral("offscreen"), QStringLiteral("minimal")};

} // namespace

int main(int argc, char* argv[])
{
    installFatalErrorReporting();
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));

    // Read before the application object exists, so that --help works without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const StartupRequest request = parseCommandLine(arguments);
    if (!request.error.isEmpty()) {
        // The message goes to stderr whether or not a box follows, and the exit code is 2 either
        // way.
        writeConsoleLine(stderr, "vesk: " + request.error.toLocal8Bit());
        // Started from the desktop, with a link from a web page say, nobody reads the console.
        if (!isTerminal(stderr) && request.displayReachable()) {
            QApplication application(argc, argv);
            if (!headlessPlatforms.contains(QGuiApplication::platformName()))
                Dialogs::errorBox(request.error);
        }
        return 2;
    }
    if (request.showHelp) {
        std::fputs(qPrintable(request.helpText), stdout);
        return 0;
    }
    if (request.showVersion) {
        std::printf("Vesk %s\n", VESK_VERSION);
        return 0;
    }

    QApplication application(argc, argv);
    // Only closing the main frame ends the run; see TForm1::closeEvent.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(ApplicationStyle::instance());

    if (!request.links.isEmpty() && SingleInstance::handOver(request.linkTexts))
        return 0;
    SingleInstance instance;
    instance.listen();

    TForm1 mainFrame;
    Form1 = &mainFrame;
    // Owns the dialog that makeSetup creates. Declared after the frame, it is destroyed before it.
    std::unique_ptr<Tsetup> setupDialog;
    makeSetup = [&setupDialog] {
        setupDialog = std::make_unique<Tsetup>();
        return setupDialog.get();
    };

    mainFrame.show();
    for (const IrcLink& link : request.links)
        mainFrame.openLink(link);
    QObject::connect(&instance, &SingleInstance::linkReceived, &mainFrame,
                     [&mainFrame](const QString& text) {
                         QString error;
                         const IrcLink link = parseIrcLink(text, &error);
                         // An empty host marks a text that could not be parsed; the frame is then
                         // not brought forward.
                         if (link.host.isEmpty()) {
                             writeConsoleLine(stderr, "vesk: " + error.toLocal8Bit());
                             return;
                         }
                         mainFrame.openLink(link);
                         mainFrame.raise();
                         mainFrame.activateWindow();
                     });
    const int status = QApplication::exec();
    // makeSetup refers to the local setupDialog and Form1 points at a local frame, so both are
    // cleared before those objects are destroyed.
    setup = nullptr;
    makeSetup = nullptr;
    Form1 = nullptr;
    return status;
}
