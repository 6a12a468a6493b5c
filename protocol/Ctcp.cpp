/*
 * Splits a CTCP message into command and text, and formats TIME answers.
 */
#include "protocol/Ctcp.h"

#include "protocol/TextHelpers.h"

#include <QDateTime>
#include <QLocale>

std::optional<CtcpRequest> ctcpRequest(const QByteArray& message)
{
    if (!message.startsWith('\x01'))
        return std::nullopt;
    QByteArray request = message.mid(1);
    if (request.endsWith('\x01'))
        request.chop(1);
    // ExtractToken takes the command off request; what remains is the text.
    QByteArray command = asciiUpper(ExtractToken(request, " "));
    return CtcpRequest{std::move(command), std::move(request)};
}

QByteArray ctcpTime(const QDateTime& time)
{
    const int offsetMinutes = time.offsetFromUtc() / 60;
    // For -210 minutes, 210 / 60 * 100 + 210 % 60 = 330, padded and signed as -0330.
    const int distance = qAbs(offsetMinutes);
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() +
           (offsetMinutes < 0 ? '-' : '+') +
           QByteArray::number(distance / 60 * 100 + distance % 60).rightJustified(4, '0');
}
