#include "platform/DesktopNotifications.h"

#include "platform/Errors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVariantMap>

#include <functional>
#include <utility>

namespace {

const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");

// What a service lists among its capabilities when it reads a subset of markup in the body.
// Others show the body as it is, so escaping it there would put "&amp;" on the screen.
const QString bodyMarkupCapability = QStringLiteral("body-markup");

void reportUnavailable(const QString& reason)
{
    static bool reported = false;
    if (std::exchange(reported, true))
        return;
    qWarning().noquote()
        << QStringLiteral("Desktop notifications are not available: %1").arg(reason);
}

QDBusMessage notificationCall(const QString& method)
{
    return QDBusMessage::createMethodCall(notificationService, notificationPath,
                                          notificationService, method);
}

// Sends the call and hands its answer to the function when it comes; a call that fails is
// reported instead, and the other function told.
void callService(const QDBusMessage& call, std::function<void(const QDBusMessage&)> answered,
                 std::function<void()> failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportUnavailable(bus.lastError().isValid() ? bus.lastError().message()
                                                    : QStringLiteral("no D-Bus session bus"));
        failed();
        return;
    }
    // The watchers go with the application when it ends before the service answers.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, answered = std::move(answered), failed = std::move(failed)] {
                         watcher->deleteLater();
                         if (watcher->isError()) {
                             reportUnavailable(watcher->error().message());
                             guarded(failed);
                             return;
                         }
                         guarded([&] { answered(watcher->reply()); });
                     });
}

QString cutText(const QString& text)
{
    // Every character takes at least one UTF-16 unit.
    if (text.size() <= notificationTextLength)
        return text;
    // A character here is what the reader sees as one: a surrogate pair or a letter with its
    // combining marks is never split.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype count = 0; count < notificationTextLength && end < text.size(); ++count)
        end = characters.toNextBoundary();
    if (end == text.size())
        return text;
    return text.left(end) + QChar(0x2026);
}

} // namespace

QString notificationSummary(const QString& channel, const QString& sender)
{
    if (channel.isEmpty())
        return sender;
    return QStringLiteral("%1 in %2").arg(sender, channel);
}

QString notificationBody(const QString& text, bool serviceReadsMarkup)
{
    QString body = cutText(text);
    if (!serviceReadsMarkup)
        return body;
    body.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    body.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    body.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return body;
}

void sendDesktopNotification(const QString& channel, const QString& sender, const QString& text,
                             uint replacesId, std::function<void(uint id)> shown)
{
    if (!shown)
        shown = [](uint) {};
    const auto notSent = [shown] { shown(0); };
    // GetCapabilities -> as; asked each time, since the service may have been replaced by
    // another since the last notification.
    callService(
        notificationCall(QStringLiteral("GetCapabilities")),
        [summary = notificationSummary(channel, sender), text, replacesId, shown,
         notSent](const QDBusMessage& reply) {
            const QStringList capabilities = reply.arguments().value(0).toStringList();
            // Notify(app_name s, replaces_id u, app_icon s, summary s, body s,
            //        actions as, hints a{sv}, expire_timeout i) -> u
            QDBusMessage notify = notificationCall(QStringLiteral("Notify"));
            notify << QStringLiteral("Vesk") << replacesId << QStringLiteral("vesk") << summary
                   << notificationBody(text, capabilities.contains(bodyMarkupCapability))
                   << QStringList() << QVariantMap() << -1;
            callService(
                notify,
                [shown](const QDBusMessage& answer) {
                    shown(answer.arguments().value(0).toUInt());
                },
                notSent);
        },
        notSent);
}

std::optional<NotificationRun::Notification>
NotificationRun::add(const QString& channel, const QString& sender, const QString& text)
{
    if (!open) {
        open = true;
        more = 0;
        senders.clear();
        return Notification{channel, sender, text, false};
    }
    ++more;
    senders.insert(sender);
    this->channel = channel;
    lastSender = sender;
    lastText = text;
    holding = true;
    return std::nullopt;
}

std::optional<NotificationRun::Notification> NotificationRun::intervalEnded()
{
    if (!std::exchange(holding, false)) {
        open = false;
        return std::nullopt;
    }
    const QString from =
        senders.size() == 1 ? lastSender : QStringLiteral("%1 people").arg(senders.size());
    return Notification{channel, QStringLiteral("%1 more from %2").arg(more).arg(from),
                        QStringLiteral("<%1> %2").arg(lastSender, lastText), true};
}

HighlightNotifications& HighlightNotifications::of(QObject& window)
{
    if (auto* made =
            window.findChild<HighlightNotifications*>(QString(), Qt::FindDirectChildrenOnly))
        return *made;
    return *new HighlightNotifications(window);
}

HighlightNotifications::HighlightNotifications(QObject& window)
    : QObject(&window)
{
    interval.setSingleShot(true);
    connect(&interval, &QTimer::timeout, this, [this] {
        guarded([this] {
            // What is held takes the place of the last one shown once the service has said
            // which one that is.
            if (answerDue) {
                interval.start(mergeInterval);
                return;
            }
            if (const auto merged = run.intervalEnded())
                show(*merged);
        });
    });
}

void HighlightNotifications::add(const QString& channel, const QString& sender, const QString& text)
{
    if (const auto first = run.add(channel, sender, text))
        show(*first);
}

void HighlightNotifications::show(const NotificationRun::Notification& notification)
{
    const quint64 serial = ++shownSerial;
    const uint replaced = notification.replacesLast ? shownId : 0;
    shownId = 0;
    answerDue = true;
    // The answer may come after the window has gone.
    sendDesktopNotification(notification.channel, notification.who, notification.text, replaced,
                            [alive = QPointer<HighlightNotifications>(this), serial](uint id) {
                                if (!alive || alive->shownSerial != serial)
                                    return;
                                alive->shownId = id;
                                alive->answerDue = false;
                            });
    interval.start(mergeInterval);
}
