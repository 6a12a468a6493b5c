/*
 * Helpers that put a test in control of its surroundings: the event queue, files, the time zone,
 * the settings folder and modal boxes. TemporarySettings and DialogScript act through process-wide
 * state, the QSettings paths and the dialog responder, from their constructors on. A box is first
 * recorded, then answered from the queue, the handler or a default, in that order.
 */
#include "TestEnvironment.h"

#include "settings/Options.h"
#include "settings/SettingsStore.h"

#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <ctime>

bool queuedEventsDelivered()
{
    // Posted calls of equal priority arrive in order, so once this one has run, those queued
    // before it have too. Destroying the marker drops a call still pending after the 5 seconds, so
    // the lambda cannot touch the local flag later.
    QObject marker;
    bool delivered = false;
    QMetaObject::invokeMethod(
        &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; }, 5000);
}

QStringList filesContaining(const QString& folder, const QString& text)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Compares bytes with the text's UTF-8 form, so text stored in another encoding is not
        // found. Files that cannot be opened are skipped.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            found << file.fileName();
    }
    return found;
}

QByteArray contentsOf(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void useLocalTimeAheadOfUtc()
{
    // POSIX counts the offset westward, so "-2" means east: 12:00 UTC shows as 14:00.
    qputenv("TZ", "XST-2");
    tzset();
}

TemporarySettings::TemporarySettings()
{
    // A path applies only to QSettings objects made after the call, so both are set before the
    // options are loaded again.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    Options::reload();
}

TemporarySettings::~TemporarySettings() = default;

QString TemporarySettings::file() const
{
    return SettingsStore().fileName();
}

DialogScript::DialogScript()
{
    // The handler is looked up at each request, so a test may set or change it after construction.
    Dialogs::setResponder([this](const Dialogs::Request& request) {
        asked.append(request);
        if (!answers.empty()) {
            Dialogs::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        if (handler)
            return handler(request);
        return Dialogs::Answer{};
    });
}

DialogScript::~DialogScript()
{
    // The installed lambda holds a pointer to this object, so it must not outlive it.
    Dialogs::setResponder({});
}

QStringList DialogScript::texts() const
{
    QStringList result;
    for (const auto& request : asked)
        result.append(request.text);
    return result;
}

QStringList DialogScript::errors() const
{
    QStringList result;
    for (const auto& request : asked) {
        if (request.kind == Dialogs::Kind::Error)
            result.append(request.text);
    }
    return result;
}
