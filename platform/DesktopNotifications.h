#pragma once

#include <QString>

// Desktop notifications through the freedesktop notification service on the session bus.
// Sending never waits for the bus: the calls go out and their answers are handled when they
// come. Without a session bus, or with no service to show notifications, nothing is shown and
// one line on the console says so, the first time only.

// The most characters of the text that a notification shows; a longer text is cut there and
// ends in "…".
constexpr qsizetype notificationTextLength = 200;

// Shows "<sender> in <channel>" over the text, or "<sender>" alone for a private message (no
// channel). The text is plain: a service that reads markup in the body gets it escaped.
void sendDesktopNotification(const QString& channel, const QString& sender, const QString& text);

QString notificationSummary(const QString& channel, const QString& sender);
// The text cut to notificationTextLength characters, never inside one, and escaped when the
// service reads markup.
QString notificationBody(const QString& text, bool serviceReadsMarkup);
