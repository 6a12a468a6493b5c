#include "channels/TForm6.h"
#include "platform/Errors.h"
#include "settings/Tsetup.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    installFatalErrorReporting();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));
    // Only closing the main frame ends the run; see TForm1::closeEvent.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 mainFrame;
    Form1 = &mainFrame;
    Tsetup setupDialog;
    setup = &setupDialog;
    TForm6 startupChannels(nullptr);
    Form6 = &startupChannels;

    mainFrame.show();
    const int status = QApplication::exec();
    Form6 = nullptr;
    setup = nullptr;
    Form1 = nullptr;
    return status;
}
