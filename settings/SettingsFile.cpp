#include "settings/SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace SettingsFile {

namespace {

// Another writer holds the lock only while it writes a small file.
constexpr int lockWaitMilliseconds = 5000;

// A private copy of the file's contents for QSettings to work on. QSettings keeps what it read
// of a file, and any change it could not write, in a cache shared by the whole process and keyed
// by the file's path; a copy of its own, under a fresh name, shares that with nobody.
bool makeCopy(QTemporaryFile& copy, const QByteArray& contents)
{
    if (!copy.open() || copy.write(contents) != contents.size() || !copy.flush())
        return false;
    copy.close();
    return true;
}

} // namespace

QString change(const QString& fileName, const std::function<void(QSettings&)>& edit)
{
    if (QFileInfo(fileName).isDir() || !QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return whyNotWritable(fileName);
    QLockFile writing(fileName + QStringLiteral(".lock"));
    if (!writing.tryLock(lockWaitMilliseconds)) {
        if (writing.error() == QLockFile::LockFailedError)
            return QStringLiteral("another program keeps it locked");
        return whyNotWritable(fileName);
    }

    QByteArray contents;
    QFile stored(fileName);
    const QDateTime storedTime = QFileInfo(fileName).lastModified();
    if (stored.exists()) {
        if (!stored.open(QIODevice::ReadOnly))
            return QStringLiteral("it cannot be read");
        contents = stored.readAll();
        stored.close();
    }

    // Beside the file, so that a folder that takes no new file fails here already.
    QTemporaryFile copy(fileName + QStringLiteral(".XXXXXX"));
    if (!makeCopy(copy, contents))
        return whyNotWritable(fileName, &copy, contents.size());
    {
        QSettings edited(copy.fileName(), QSettings::IniFormat);
        edit(edited);
        edited.sync();
        if (edited.status() == QSettings::AccessError)
            return whyNotWritable(fileName, nullptr, contents.size());
    }
    QFile changed(copy.fileName());
    if (!changed.open(QIODevice::ReadOnly))
        return whyNotWritable(fileName, &changed);
    contents = changed.readAll();

    // The settings are the user's alone, whatever the umask or the file's mode before.
    QSaveFile replacement(fileName);
    if (!replacement.open(QIODevice::WriteOnly) ||
        !replacement.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        replacement.write(contents) != contents.size())
        return whyNotWritable(fileName, &replacement, contents.size());
    // QSettings takes a file whose size and time are as it last read them for unchanged, and file
    // times are kept in steps of a few milliseconds: every change moves the time on.
    if (storedTime.isValid())
        replacement.setFileTime(std::max(QDateTime::currentDateTime(), storedTime.addMSecs(1)),
                                QFileDevice::FileModificationTime);
    if (!replacement.commit())
        return whyNotWritable(fileName, &replacement, contents.size());
    return {};
}

QString whyNotWritable(const QString& fileName, const QFileDevice* failed, qint64 bytesNeeded)
{
    const QFileInfo file(fileName);
    const QFileInfo folder(file.absolutePath());
    if (file.isDir())
        return QStringLiteral("it is a folder, not a file");
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("its folder is a file, not a folder");
    if (!folder.exists())
        return QStringLiteral("its folder is missing and cannot be made");
    if (file.exists() && !file.isWritable())
        return QStringLiteral("the file is read-only");
    if (!folder.isWritable())
        return QStringLiteral("the folder is read-only");
    // Qt reports a write that found no space as a resource error.
    const QStorageInfo disk(folder.absoluteFilePath());
    if ((failed && failed->error() == QFileDevice::ResourceError) ||
        (disk.isValid() && disk.bytesAvailable() <= bytesNeeded))
        return QStringLiteral("the disk is full");
    if (failed && failed->error() != QFileDevice::NoError)
        return failed->errorString();
    return QStringLiteral("it cannot be written");
}

QString whyNotReadable(const QString& fileName)
{
    const QFileInfo file(fileName);
    if (file.isDir())
        return QStringLiteral("it is a folder, not a file");
    if (!file.exists())
        return {};
    QFile stored(fileName);
    if (!stored.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read");
    // Parsed afresh: what this process read of the file before tells nothing about its damage.
    QTemporaryFile copy;
    if (!makeCopy(copy, stored.readAll()))
        return {};
    QSettings parsed(copy.fileName(), QSettings::IniFormat);
    parsed.allKeys(); // every section is parsed only when it is first used
    if (parsed.status() == QSettings::FormatError)
        return QStringLiteral("it is damaged, and what cannot be read in it is left out");
    return {};
}

} // namespace SettingsFile
