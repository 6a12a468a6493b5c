/*
 * Hands a clicked link to the desktop and, when that fails, queues a box with the link and the
 * reason: QUrl's own for a malformed link, a browser that did not start otherwise.
 */
#include "platform/LinkClicks.h"

#include "platform/Dialogs.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

void openClickedLink(const QString& link)
{
    const QUrl url(link);
    if (QDesktopServices::openUrl(url))
        return;
    sayLinkNotOpened(
        url.isValid() ? QStringLiteral("%1: no web browser could be started to open it").arg(link)
                      : QStringLiteral("%1: %2").arg(link, invalidLinkReason(url)));
}

void sayLinkNotOpened(const QString& why)
{
    // The application object is the context, so the box still comes when the window clicked in is
    // gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [why] { guarded([&why] { Dialogs::messageBox(QStringLiteral("Link not opened"), why); }); },
        Qt::QueuedConnection);
}

QString invalidLinkReason(const QUrl& url)
{
    QString problem = url.errorString();
    if (const qsizetype dump = problem.indexOf(QLatin1String("; source was ")); dump >= 0)
        problem.truncate(dump);
    if (!problem.isEmpty())
        problem[0] = problem[0].toLower();
    return QStringLiteral("not a valid link: ") + problem;
}
