#pragma once

#include <QString>

#include <stdexcept>

// The application's errors. A failing list, store or conversion throws one of these; every
// handler entry catches them (see guarded()) and shows the message in the application's error
// box, after which the event loop goes on.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message);
    QString message() const { return text; }

private:
    QString text;
};

// "List index out of bounds" and its kin.
class ListError : public AppError {
    using AppError::AppError;
};

// Failures of the settings store.
class SettingsError : public AppError {
    using AppError::AppError;
};

// A text that was expected to be a number and is not.
class ConvertError : public AppError {
    using AppError::AppError;
};

// Runs one event handler so that no exception ever crosses Qt's event loop: an error is shown in
// the application's error box and the handler simply ends there.
template <typename Handler> void guarded(Handler&& handler) noexcept;

void showApplicationError(const QString& message) noexcept;
void showApplicationError(const std::exception& error) noexcept;

// The text that the application's error box shows for the error.
QString errorMessage(const std::exception& error);

template <typename Handler> void guarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        showApplicationError(error);
    } catch (...) {
        showApplicationError(QStringLiteral("Unknown error"));
    }
}

// Reports fatal errors and errors that nothing caught as one line on the console, then ends the
// process. Installed once, before the application object exists.
void installFatalErrorReporting();
