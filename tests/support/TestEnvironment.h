#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QTemporaryDir>

#include <deque>
#include <functional>

// Lets the event loop deliver everything queued so far; the socket layer reports by posted calls,
// so an event still due to come would be delivered first.
bool queuedEventsDelivered();

// The files under the folder, at any depth, whose bytes contain the text.
QStringList filesContaining(const QString& folder, const QString& text);
// The file's bytes, or none when it cannot be read.
QByteArray contentsOf(const QString& fileName);

// Makes local time two hours ahead of UTC for the process, so that a time shown in UTC is seen
// to be wrong.
void useLocalTimeAheadOfUtc();

// Points the settings store at a fresh temporary folder for as long as the object lives.
class TemporarySettings {
public:
    TemporarySettings();
    ~TemporarySettings();
    QString folder() const { return dir.path(); }
    // The settings file that the store uses inside the folder.
    QString file() const;

private:
    QTemporaryDir dir;
};

// Answers every modal box in place of a person and records what was asked. Queued answers are
// used first; then the handler, when one is set; else every box is confirmed with empty text.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();

    void queue(Dialogs::Answer answer) { answers.push_back(std::move(answer)); }
    std::function<Dialogs::Answer(const Dialogs::Request&)> handler;

    QList<Dialogs::Request> asked;
    QStringList texts() const;  // the text of every box asked, in order
    QStringList errors() const; // the texts of the error boxes only

private:
    std::deque<Dialogs::Answer> answers;
};
