#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Gives the screen reader a text to speak, politely, beside what it reads of the widget that has
// the focus. Qt 6.8 sends it as an announcement. Before that there is none, and the widget's
// accessible description takes the text, which a screen reader speaks when the description of
// the widget in focus changes; the description is cleared again once the focus leaves it, so
// that coming back to the widget does not read old news.
class Announcer : public QObject {
    Q_OBJECT

public:
    explicit Announcer(QObject* parent);

    void announce(QWidget& focused, const QString& text);

private:
    void clearDescription();

    QPointer<QWidget> described;
};
