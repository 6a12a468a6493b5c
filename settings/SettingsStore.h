#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

// The persistent settings: named sections holding named text values, kept by QSettings in its
// native place for the key path (the registry key under HKEY_CURRENT_USER on Windows, an ini file
// in the user's configuration folder elsewhere). The store holds no copy of the data: every
// operation goes to the persisted settings at once, so any number of stores, in one process or in
// several, see each other's writes.
class SettingsStore {
public:
    static constexpr auto defaultKeyPath = "Software\\Halvorn\\Pelloran";

    explicit SettingsStore(const QString& keyPath = QString::fromLatin1(defaultKeyPath));

    // The stored text, or the default when the section or the value is missing. A stored value
    // that is not text throws SettingsError "Invalid data type for '<name>'".
    QString ReadSetting(const QString& section, const QString& name,
                        const QString& defaultValue) const;

    // Stores the text, on disk before this returns. Throws SettingsError "Failed to create section
    // [<section>]" (in the registry: "Failed to create key <section>") or "Failed to set data for
    // '<name>'", followed by where the settings are and why they could not be changed; a failed
    // write leaves the stored settings as they were and is never written later.
    void WriteSetting(const QString& section, const QString& name, const QString& text) const;

    // Removes the value, if it is there. Throws SettingsError "Failed to delete '<name>'", with
    // the place and the reason, as WriteSetting does.
    void removeSetting(const QString& section, const QString& name) const;

    // The names of the values in the section, in no particular order.
    QStringList settingNames(const QString& section) const;

    // Numbered lists: entry k is the value named k in decimal; the first value that reads "."
    // (a missing value reads as that too) ends the list.
    static constexpr auto listEnd = ".";
    QStringList readList(const QString& section) const;
    int firstFreeListIndex(const QString& section) const;
    // Writes the entry under the first free number and returns that number.
    int appendToList(const QString& section, const QString& entry) const;
    // Writes the entries as "0" to n-1 and "." as n; values above stay stored but unreachable.
    void rewriteList(const QString& section, const QStringList& entries) const;

    QString fileName() const;

    // What keeps the stored settings from being read in full (the file's place is taken by a
    // folder, the file is damaged), as a message for the user; empty when nothing does.
    QString readingProblem() const;

private:
    QSettings native() const;
    // Returns why the change could not be stored, or an empty text.
    QString change(const std::function<void(QSettings&)>& edit) const;
    // The error's own text, then where the settings are and why it happened.
    QString explained(const QString& what, const QString& why) const;

    QString organization;
    QString application;
};
