#include "protocol/LineContext.h"

#include "protocol/IrcLine.h"

namespace {

// "2026-12-21T08:42:31.534Z", as servers write it, read without the cost of a general reader,
// since every line may have it; other forms of the standard go the general way.
std::optional<QDateTime> commonFormTime(const QByteArray& text)
{
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    bool digits = true;
    const auto number = [&](int from, int length) {
        int value = 0;
        for (int at = from; at < from + length; ++at) {
            digits = digits && text[at] >= '0' && text[at] <= '9';
            value = value * 10 + (text[at] - '0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    if (!digits || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

QDateTime lineTime(const IrcLine& line, const QDateTime& arrived)
{
    const std::optional<QByteArray> tagged = line.tag("time");
    if (!tagged)
        return arrived;
    const std::optional<QDateTime> common = commonFormTime(*tagged);
    const QDateTime time =
        common ? *common : QDateTime::fromString(QString::fromLatin1(*tagged), Qt::ISODateWithMs);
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
