/*
 * Holds the one set of attention requests the process shares, built on the first call and returned
 * by reference, so a function replaced in it serves later callers too.
 */
#include "connection/Attention.h"

#include "platform/DesktopNotifications.h"

#include <QApplication>

AttentionRequests& attentionRequests()
{
    static AttentionRequests requests{
        [](QWidget* frame) { QApplication::alert(frame); },
        [](QObject& window, const QString& channel, const QString& sender, const QString& text) {
            HighlightNotifications::of(window).add(channel, sender, text);
        }};
    return requests;
}
