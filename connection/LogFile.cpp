#include "connection/LogFile.h"

#include "settings/SettingsFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions ownerOnlyFolder = ownerOnly | QFile::ExeOwner;

// What file systems take for one name, in bytes, less the room for ".log".
constexpr qsizetype longestName = 255 - 4;

// The files of the open conversations; the one written longest ago is closed for the next.
constexpr size_t openConversationLogs = 16;

// Bytes that stand for themselves in a file name: small letters, digits and signs that no file
// system takes amiss. Capitals never come (the names come lowered), so a file system that ignores
// letter case still keeps every name apart.
bool keptAsIs(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           QByteArrayView("#&+!-_.,=@[]{}^").contains(byte);
}

// The bytes as text that gives them back: every other byte, "%" among them, becomes %XX, and so
// does a dot in front, which would hide the file or name a folder. An empty name is a lone "%",
// which nothing else gives.
QByteArray escaped(const QByteArray& name)
{
    if (name.isEmpty())
        return "%";
    QByteArray text;
    for (qsizetype index = 0; index < name.size(); ++index) {
        const char byte = name[index];
        if (keptAsIs(byte) && (index > 0 || byte != '.'))
            text += byte;
        else
            text += '%' + QByteArray(1, byte).toHex().toUpper();
    }
    return text;
}

// An escaped name as a file name. Past what a file system takes, it keeps its start, never cut
// inside an escape, and ends in "~" (which is always escaped) and the SHA-256 digest of the
// whole, which keeps it apart from every other.
QString withinLimit(const QByteArray& text)
{
    if (text.size() <= longestName)
        return QString::fromLatin1(text);
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    qsizetype kept = longestName - 1 - digest.size();
    if (text[kept - 1] == '%')
        kept -= 1;
    else if (text[kept - 2] == '%')
        kept -= 2;
    return QString::fromLatin1(text.left(kept) + '~' + digest);
}

// Only the user may enter it; one that is there already is left as it is.
bool makePrivateFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    // Made with the mode, then given it again: the umask takes bits off the first.
    return QDir().mkdir(folder, ownerOnlyFolder) && QFile::setPermissions(folder, ownerOnlyFolder);
}

} // namespace

LogFile::LogFile(const QString& fileName, const QString& what, Report report)
    : what(what)
    , report(std::move(report))
    , file(fileName)
{
    if (!open())
        fail();
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(1000);
    QObject::connect(&flushTimer, &QTimer::timeout, [this] { flush(); });
}

QString LogFile::logsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/logs");
}

QString LogFile::fileNameFor(const QString& host, const QString& port,
                             const QByteArray& loweredName)
{
    // The port, a number or a service's name, holds no "_".
    const QByteArray hostName = host.toLower().toUtf8();
    const QString folder = withinLimit(escaped(hostName) + '_' + escaped(port.toLower().toUtf8()));
    return logsFolder() + QLatin1Char('/') + folder + QLatin1Char('/') +
           withinLimit(escaped(loweredName)) + QStringLiteral(".log");
}

bool LogFile::open()
{
    const QString folder = QFileInfo(file.fileName()).absolutePath();
    QDir().mkpath(QFileInfo(logsFolder()).absolutePath());
    if (!makePrivateFolder(logsFolder()) || !makePrivateFolder(folder))
        return false;
    const bool made = !QFileInfo::exists(file.fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, ownerOnly))
        return false;
    return !made || file.setPermissions(ownerOnly);
}

void LogFile::write(const QString& line, const QDateTime& time)
{
    const QByteArray stamped =
        time.toLocalTime().toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss] ")).toUtf8() +
        line.toUtf8() + '\n';
    if (failing) {
        // Every line tries again, straight to the disk; the first that goes out ends the failure.
        if (!open() || file.write(stamped) != stamped.size() || !file.flush()) {
            file.close();
            return;
        }
        failing = false;
        report(QStringLiteral("Logging %1 to %2 again")
                   .arg(what, QDir::toNativeSeparators(file.fileName())));
        return;
    }
    if (file.write(stamped) != stamped.size()) {
        fail();
        return;
    }
    if (!flushTimer.isActive())
        flushTimer.start();
}

// Most failures to write (a full disk, a lost mount) only show when the buffer goes out.
void LogFile::flush()
{
    if (file.isOpen() && !file.flush())
        fail();
}

void LogFile::fail()
{
    const QString failure = QStringLiteral("Cannot write the log of %1 to %2: %3")
                                .arg(what, QDir::toNativeSeparators(file.fileName()),
                                     SettingsFile::whyNotWritable(file.fileName(), &file));
    file.close();
    flushTimer.stop();
    failing = true;
    report(failure);
}

ConversationLogs::ConversationLogs(LogFile::Report report)
    : report(std::move(report))
{
}

void ConversationLogs::write(const QString& fileName, const QString& nickname, const QString& line,
                             const QDateTime& time)
{
    auto log = std::find_if(open.begin(), open.end(),
                            [&fileName](const LogFile& log) { return log.fileName() == fileName; });
    if (log != open.end()) {
        open.splice(open.begin(), open, log);
    } else {
        if (open.size() == openConversationLogs)
            open.pop_back();
        open.emplace_front(fileName, nickname, report);
    }
    open.front().write(line, time);
}
