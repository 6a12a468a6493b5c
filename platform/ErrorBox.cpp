#include "platform/Errors.h"

#include "platform/Console.h"
#include "platform/Dialogs.h"

void showApplicationError(const QString& message) noexcept
{
    try {
        Dialogs::errorBox(message);
    } catch (...) {
        // The error box itself failed (out of memory, most likely): the console is all that is
        // left.
        writeConsoleLine(stderr, message.toUtf8());
    }
}

void showApplicationError(const std::exception& error) noexcept
{
    showApplicationError(errorMessage(error));
}
