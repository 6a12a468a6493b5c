#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

// How a highlight the user may not have seen asks for attention: the window system is asked to
// mark the frame, and a desktop notification is sent for the window it shows in (channel empty
// for a private message). By default QApplication::alert and the window's
// HighlightNotifications, which merge a flood; tests put in their own.
struct AttentionRequests {
    std::function<void(QWidget* frame)> alert;
    std::function<void(QObject& window, const QString& channel, const QString& sender,
                       const QString& text)>
        notify;
};
AttentionRequests& attentionRequests();
