/*
 * Speaks a text by a Qt announcement event or, before 6.8, by changing the widget's accessible
 * description. In that older case `described` remembers the widget, so that the next announcement
 * elsewhere or a loss of focus can clear it.
 */
#include "platform/Announcer.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>

Announcer::Announcer(QObject* parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old) {
        if (old && old == described)
            clearDescription();
    });
}

void Announcer::announce(QWidget& focused, const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(&focused, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
#else
    if (described != &focused)
        clearDescription();
    // The same text again changes nothing, and so would say nothing.
    if (focused.accessibleDescription() == text)
        focused.setAccessibleDescription(QString());
    focused.setAccessibleDescription(text);
    described = &focused;
#endif
}

void Announcer::clearDescription()
{
    // A QPointer turns null when its widget is destroyed, so a widget already gone is skipped.
    if (described)
        described->setAccessibleDescription(QString());
    described = nullptr;
}
