#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// Desktop notifications through the freedesktop notification service on the session bus.
// Sending never waits for the bus: the calls go out and their answers are handled when they
// come. Without a session bus, or with no service to show notifications, nothing is shown and
// one line on the console says so, the first time only.

// The most characters of the text that a notification shows; a longer text is cut there and
// ends in "…".
constexpr qsizetype notificationTextLength = 200;

// Shows "<sender> in <channel>" over the text, or "<sender>" alone for a private message (no
// channel). The text is plain: a service that reads markup in the body gets it escaped. With an
// id the service gave, the notification takes the place of that one where it still shows. The
// function given is told the new one's id once the service has answered, or 0 when it could not
// be sent.
void sendDesktopNotification(const QString& channel, const QString& sender, const QString& text,
                             uint replacesId = 0, std::function<void(uint id)> shown = {});

QString notificationSummary(const QString& channel, const QString& sender);
// The text cut to notificationTextLength characters, never inside one, and escaped when the
// service reads markup.
QString notificationBody(const QString& text, bool serviceReadsMarkup);

// The highlights of one window as notifications. The first is shown at once; those that follow
// within an interval of the last one shown are held, and shown as one when it has passed, in
// place of the one shown ("12 more from 7 people in #vesk" over the latest line), counted from
// the first; a run ends when an interval passes without a highlight.
class NotificationRun {
public:
    struct Notification {
        QString channel; // empty for a private message
        QString who;     // the sender, or "12 more from 7 people"
        QString text;
        bool replacesLast = false; // in place of the one shown last
    };

    // A highlight: the notification to show now, or none while it is held.
    std::optional<Notification> add(const QString& channel, const QString& sender,
                                    const QString& text);
    // The interval since the last one shown has passed: the one to show in place of it, or
    // none, which ends the run.
    std::optional<Notification> intervalEnded();

private:
    bool open = false;
    bool holding = false;  // highlights came since the last one shown
    int more = 0;          // highlights since the first of the run
    QSet<QString> senders; // of those
    QString channel;
    QString lastSender;
    QString lastText;
};

// Sends the desktop notifications of a window's highlights, merged as NotificationRun says.
class HighlightNotifications : public QObject {
    Q_OBJECT

public:
    // How long after one is shown the next may be; tests shorten it.
    static inline std::chrono::milliseconds mergeInterval{5000};

    // The window's, made the first time and destroyed with it.
    static HighlightNotifications& of(QObject& window);

    void add(const QString& channel, const QString& sender, const QString& text);

private:
    explicit HighlightNotifications(QObject& window);
    void show(const NotificationRun::Notification& notification);

    NotificationRun run;
    QTimer interval;
    uint shownId = 0;        // the id of the last one shown, once the service has given it
    bool answerDue = false;  // the service has not answered for the last one shown yet
    quint64 shownSerial = 0; // tells the answer for the last one shown from earlier ones
};
