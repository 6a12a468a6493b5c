/*
 * Keeps an application error's text intact from throw to display, and turns an uncaught exception
 * or a fatal Qt message into one console line and an immediate failing exit.
 */
#include "platform/Errors.h"

#include "platform/Console.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>

AppError::AppError(const QString& message)
    : std::runtime_error(message.toStdString())
    , text(message)
{
}

QString errorMessage(const std::exception& error)
{
    // what() holds an AppError's text as UTF-8, which fromLocal8Bit would garble under another
    // local encoding, so the QString kept beside it is returned.
    if (const auto* appError = dynamic_cast<const AppError*>(&error))
        return appError->message();
    return QString::fromLocal8Bit(error.what());
}

namespace {

void reportUncaught()
{
    QByteArray line = "Fatal error: ";
    try {
        // Null when terminate was reached with no exception in flight; rethrowing a null pointer
        // is undefined.
        if (auto current = std::current_exception())
            std::rethrow_exception(current);
        line += "terminated";
    } catch (const std::exception& error) {
        line += error.what();
    } catch (...) {
        line += "unknown exception";
    }
    writeConsoleLine(stderr, line);
    std::_Exit(EXIT_FAILURE);
}

void handleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        writeConsoleLine(stderr, "Fatal error: " + message.toUtf8());
        std::_Exit(EXIT_FAILURE);
    }
    writeConsoleLine(stderr, message.toUtf8());
}

} // namespace

void installFatalErrorReporting()
{
    std::set_terminate(reportUncaught);
    qInstallMessageHandler(handleQtMessage);
}
