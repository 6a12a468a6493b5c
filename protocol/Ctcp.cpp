#include "protocol/Ctcp.h"

#include "protocol/TextHelpers.h"

std::optional<CtcpRequest> ctcpRequest(const QByteArray& message)
{
    if (!message.startsWith('\x01'))
        return std::nullopt;
    QByteArray request = message.mid(1);
    if (request.endsWith('\x01'))
        request.chop(1);
    QByteArray command = asciiUpper(ExtractToken(request, " "));
    return CtcpRequest{std::move(command), std::move(request)};
}
