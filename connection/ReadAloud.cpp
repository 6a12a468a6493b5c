/*
 * Turns what windows show into short utterances for the screen reader. The static entry points
 * first check that an input line has the focus with the option on, then hand a SpokenNews to the
 * one ReadAloud of the top-level window. There SpokenRun returns a text to speak now or holds it,
 * and the pause timer later collects what was held. Speaking restarts that timer, so run and timer
 * advance together: an interval that ends with nothing held closes the run and leaves the timer
 * stopped.
 */
#include "connection/ReadAloud.h"

#include "platform/Announcer.h"
#include "platform/DesktopNotifications.h"
#include "platform/Errors.h"
#include "platform/InputLine.h"
#include "protocol/IrcFormatting.h"
#include "settings/Options.h"

#include <QApplication>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// The number's place is only in the plural text, so a count of one takes its text unchanged.
QString counted(qsizetype count, const char* one, const char* many)
{
    return count == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(count);
}

// "37 new lines in #c, 2 highlights in #d": for each kind of news and window, in the order they
// came; past a few windows, only how many more.
QString summary(const QList<SpokenNews>& news)
{
    struct Group {
        SpokenNews::Kind kind;
        QString where;
        qsizetype count = 0;
    };
    QList<Group> groups;
    for (const SpokenNews& item : news) {
        // Kind and caption together make a group, so lines and highlights of one channel are
        // counted apart. A new group starts at zero and is raised to one below.
        auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
            return group.kind == item.kind && group.where == item.where;
        });
        if (same == groups.end())
            same = groups.insert(groups.end(), Group{item.kind, item.where});
        ++same->count;
    }
    QStringList parts;
    // With five groups, three are spelled out and the rest become "news in 2 more windows"; the
    // minimum keeps first() within a shorter list.
    for (const Group& group : std::as_const(groups).first(
             std::min<qsizetype>(groups.size(), SpokenRun::mostSpokenInFull))) {
        QString part;
        switch (group.kind) {
        case SpokenNews::Kind::Line:
            part = counted(group.count, "1 new line", "%1 new lines");
            break;
        case SpokenNews::Kind::Highlight:
            part = group.where.isEmpty()
                       ? counted(group.count, "1 private message", "%1 private messages")
                       : counted(group.count, "1 highlight", "%1 highlights");
            break;
        case SpokenNews::Kind::NewLines:
            part = QStringLiteral("new lines");
            break;
        }
        if (!group.where.isEmpty())
            part += QStringLiteral(" in ") + group.where;
        parts.append(part);
    }
    if (groups.size() > SpokenRun::mostSpokenInFull)
        parts.append(counted(groups.size() - SpokenRun::mostSpokenInFull, "news in 1 more window",
                             "news in %1 more windows"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The text that opens a run is returned and never enters the held list, so a summary leaves it
// out: of six quick lines in one window the first is spoken, then "5 new lines".
std::optional<QString> SpokenRun::add(const SpokenNews& news)
{
    if (!std::exchange(open, true))
        return news.text;
    held.append(news);
    // Past a few, only how many are spoken: a flood keeps none of its texts.
    if (held.size() > mostSpokenInFull)
        held.back().text.clear();
    return std::nullopt;
}

std::optional<QString> SpokenRun::intervalEnded()
{
    // Taking the list empties it, so news that comes during the next interval starts a fresh
    // batch.
    const QList<SpokenNews> news = std::exchange(held, {});
    if (news.isEmpty()) {
        open = false;
        return std::nullopt;
    }
    if (news.size() > mostSpokenInFull)
        return summary(news);
    QStringList texts;
    for (const SpokenNews& item : news)
        texts.append(item.text);
    return texts.join(QLatin1Char('\n'));
}

QString ReadAloud::spokenLine(const QString& shown)
{
    // "<bob> hi" in a channel, "-bob- hi" for a notice, " > bob > hi" for a private message.
    static const QRegularExpression fromSender(
        QStringLiteral("^(?:<([^ >]+)> |-([^ -]+)- | > ([^ ]+) > )"));
    const QRegularExpressionMatch sender = fromSender.match(shown);
    // One alternative of the pattern matches, so the last captured group is the nickname in each
    // of the three forms. For " > bob > hi" the match is 9 characters long and the result is "bob:
    // hi".
    if (sender.hasMatch())
        return sender.captured(sender.lastCapturedIndex()) + QStringLiteral(": ") +
               shown.mid(sender.capturedLength());
    // Such a line gets past the notice form above, which needs something other than a dash or a
    // space after its first dash.
    if (shown.startsWith(QLatin1String("--- ")))
        return shown.mid(4);
    return shown;
}

ReadAloud::ReadAloud(QWidget& frame)
    : QObject(&frame)
    , announcer(new Announcer(this))
{
    pause.setSingleShot(true);
    connect(&pause, &QTimer::timeout, this, [this] {
        guarded([this] {
            if (const std::optional<QString> utterance = run.intervalEnded())
                speak(*utterance);
        });
    });
}

ReadAloud& ReadAloud::of(QWidget& window)
{
    QWidget* const frame = window.window();
    // Windows inside one frame find the same object and so share one run: a line in one and a
    // highlight in another are merged.
    if (auto* made = frame->findChild<ReadAloud*>(QString(), Qt::FindDirectChildrenOnly))
        return *made;
    return *new ReadAloud(*frame);
}

QWidget* ReadAloud::listeningLine()
{
    if (!Options::enabled(Options::Id::ReadAloud))
        return nullptr;
    return qobject_cast<InputLine*>(QApplication::focusWidget());
}

void ReadAloud::lineShown(QWidget& window, const QString& text)
{
    const QWidget* const line = listeningLine();
    // Checked before of(), so nothing is made for a frame while there is nobody to speak to.
    if (!line || !window.isAncestorOf(line))
        return;
    // As long a text as a notification's says enough.
    of(window).add({SpokenNews::Kind::Line, window.windowTitle(),
                    notificationBody(spokenLine(IrcFormatting::parse(text).text), false)});
}

void ReadAloud::highlighted(QWidget& window, const QString& channel, const QString& sender,
                            const QString& text)
{
    if (!listeningLine())
        return;
    of(window).add({SpokenNews::Kind::Highlight, channel,
                    notificationSummary(channel, sender) + QStringLiteral(": ") +
                        notificationBody(IrcFormatting::parse(text).text, false)});
}

void ReadAloud::newLinesBelowMarker(QWidget& window)
{
    if (!listeningLine())
        return;
    of(window).add({SpokenNews::Kind::NewLines, window.windowTitle(),
                    QStringLiteral("new lines in ") + window.windowTitle()});
}

void ReadAloud::add(const SpokenNews& news)
{
    if (const std::optional<QString> utterance = run.add(news))
        speak(*utterance);
}

void ReadAloud::speak(const QString& utterance)
{
    // Started even when nothing is announced below: the run is open by now, and without a timeout
    // to end it all later news would be held and never spoken.
    pause.start(interval);
    // The focus may have left the input lines while it was held: then it is not spoken.
    if (QWidget* line = listeningLine())
        announcer->announce(*line, utterance);
}
