#include "settings/SettingsStore.h"

#include "platform/Errors.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

namespace {

QString listEndText()
{
    return QString::fromLatin1(SettingsStore::listEnd);
}

// A value's data as text, following the registry's rules: empty data is the empty text whatever
// its type; otherwise only a text is a text.
QString storedText(const QVariant& value, const QString& name)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        if (value.toByteArray().isEmpty())
            return {};
        break;
    case QMetaType::QStringList:
        if (value.toStringList().isEmpty())
            return {};
        break;
    case QMetaType::UnknownType:
        return {};
    default:
        break;
    }
    throw SettingsError(QStringLiteral("Invalid data type for '%1'").arg(name));
}

// The registry keeps a section as a key of its own; the settings file, as a [section].
QString sectionNotCreated(const QString& section)
{
    if constexpr (SettingsFile::inUse)
        return QStringLiteral("Failed to create section [%1]").arg(section);
    else
        return QStringLiteral("Failed to create key %1").arg(section);
}

} // namespace

SettingsStore::SettingsStore(const QString& keyPath)
{
    // "Software\Organization\Application" is where QSettings keeps an application's settings in
    // the registry, and it names the ini file in the configuration folder elsewhere.
    const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    application = parts.value(parts.size() - 1);
    organization = parts.value(parts.size() - 2);
}

QSettings SettingsStore::native() const
{
    // A fresh QSettings rereads the file when another store or process has changed it.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, application);
}

QString SettingsStore::fileName() const
{
    return native().fileName();
}

QString SettingsStore::ReadSetting(const QString& section, const QString& name,
                                   const QString& defaultValue) const
{
    const QSettings settings = native();
    const QString key = section + QLatin1Char('/') + name;
    if (!settings.contains(key))
        return defaultValue;
    return storedText(settings.value(key), name);
}

QStringList SettingsStore::settingNames(const QString& section) const
{
    QSettings settings = native();
    settings.beginGroup(section);
    return settings.childKeys();
}

void SettingsStore::WriteSetting(const QString& section, const QString& name,
                                 const QString& text) const
{
    const QString key = section + QLatin1Char('/') + name;
    const bool sectionExisted = native().childGroups().contains(section);
    const QString whyNot = change([&key, &text](QSettings& stored) { stored.setValue(key, text); });
    if (whyNot.isEmpty())
        return;
    if (!sectionExisted)
        throw SettingsError(explained(sectionNotCreated(section), whyNot));
    throw SettingsError(explained(QStringLiteral("Failed to set data for '%1'").arg(name), whyNot));
}

void SettingsStore::removeSetting(const QString& section, const QString& name) const
{
    const QString key = section + QLatin1Char('/') + name;
    const QString whyNot = change([&key](QSettings& stored) { stored.remove(key); });
    if (!whyNot.isEmpty())
        throw SettingsError(explained(QStringLiteral("Failed to delete '%1'").arg(name), whyNot));
}

QString SettingsStore::change(const std::function<void(QSettings&)>& edit) const
{
    if constexpr (SettingsFile::inUse) {
        return SettingsFile::change(fileName(), edit);
    } else {
        // The registry takes each change at once; one that it refuses is kept nowhere.
        QSettings stored = native();
        edit(stored);
        stored.sync();
        if (stored.status() == QSettings::AccessError)
            return QStringLiteral("the change was refused");
        return {};
    }
}

QString SettingsStore::explained(const QString& what, const QString& why) const
{
    return what + QStringLiteral("\n\n") + fileName() + QStringLiteral(": ") + why;
}

QString SettingsStore::readingProblem() const
{
    if constexpr (SettingsFile::inUse) {
        const QString whyNot = SettingsFile::whyNotReadable(fileName());
        if (!whyNot.isEmpty())
            return explained(QStringLiteral("Vesk cannot read all of its settings."), whyNot);
    }
    return {};
}

QStringList SettingsStore::readList(const QString& section) const
{
    QStringList entries;
    for (int index = 0;; ++index) {
        const QString entry = ReadSetting(section, QString::number(index), listEndText());
        if (entry == listEndText())
            return entries;
        entries.append(entry);
    }
}

int SettingsStore::firstFreeListIndex(const QString& section) const
{
    int index = 0;
    while (ReadSetting(section, QString::number(index), listEndText()) != listEndText())
        ++index;
    return index;
}

int SettingsStore::appendToList(const QString& section, const QString& entry) const
{
    // Finding the free number and taking it are one step for every process of this user, so two
    // of them adding at once never take the same number. Without a lock (another process holds
    // it for too long, or there is no folder for it) the append goes ahead as it would alone.
    const QString folder = QFileInfo(fileName()).absolutePath();
    QDir().mkpath(folder);
    QLockFile appending(folder + QLatin1Char('/') + application + QStringLiteral(".append.lock"));
    appending.tryLock(5000);
    const int index = firstFreeListIndex(section);
    WriteSetting(section, QString::number(index), entry);
    return index;
}

void SettingsStore::rewriteList(const QString& section, const QStringList& entries) const
{
    for (int index = 0; index < entries.size(); ++index)
        WriteSetting(section, QString::number(index), entries[index]);
    WriteSetting(section, QString::number(entries.size()), listEndText());
}
