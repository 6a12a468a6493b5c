#include "protocol/LineContext.h"

#include "protocol/IrcLine.h"

QDateTime lineTime(const IrcLine& line, const QDateTime& arrived)
{
    const std::optional<QByteArray> tagged = line.tag("time");
    if (!tagged)
        return arrived;
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(*tagged), Qt::ISODateWithMs);
    // A time without its zone would be read as local time; servers send UTC.
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime ||
        time > arrived.addSecs(furthestFutureSeconds))
        return arrived;
    return time.toUTC();
}

QByteArray tagTime(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")).toLatin1();
}
