#pragma once

#include <QString>

#include <functional>

class QFileDevice;
class QSettings;

// The settings file, where QSettings keeps the settings in an ini file (everywhere but Windows,
// whose registry takes every change at once, and Apple's systems, which have their own store).
namespace SettingsFile {

#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
inline constexpr bool inUse = false;
#else
inline constexpr bool inUse = true;
#endif

// Makes the change on a copy of the file and puts the copy in the file's place in one step, while
// holding the lock that QSettings holds for its own writes. A change that cannot be written
// leaves the file as it was and is kept nowhere, so that it never lands later over what another
// process stored meanwhile. The file it leaves is the user's alone (0600). Returns why the change
// could not be written, or an empty text.
QString change(const QString& fileName, const std::function<void(QSettings&)>& edit);

// Why the file cannot be written: "it is a folder, not a file", "the folder is read-only" and
// the like, worked out after a write failed. The failed device, when there is one, tells a full
// disk and gives the system's text when nothing else explains it.
QString whyNotWritable(const QString& fileName, const QFileDevice* failed = nullptr,
                       qint64 bytesNeeded = 0);

// Why the file cannot be read in full, or an empty text when it can (or is not there yet).
QString whyNotReadable(const QString& fileName);

} // namespace SettingsFile
