/*
 * Cuts CONNECT requests out of the bytes buffered in client.pending, checks the login when one is
 * required and passes the parsed target to openTunnel(). The outcome comes back through
 * tunnelOpened() or tunnelFailed(), which write the reply. client.stage goes from 0 to 1 once a
 * request has passed the login check; from then on handshake() leaves the pending bytes alone.
 */
#include "HttpConnectProxy.h"

#include <QTcpSocket>

HttpConnectProxy::HttpConnectProxy(const QHostAddress& address)
    : TunnelProxy(address)
{
}

// CONNECT irc.example:6667 HTTP/1.1
// Host: irc.example:6667
//
void HttpConnectProxy::handshake(Client& client)
{
    if (client.stage != 0)
        return;
    const qsizetype headerEnd = client.pending.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> header = client.pending.left(headerEnd).split('\n');
    // Bytes behind the blank line stay in pending, since they belong to a repeated request or to
    // the tunnel.
    client.pending.remove(0, headerEnd + 4);
    const QByteArray requestLine = header.first().trimmed();
    if (loginRequired() && !loginGiven(header)) {
        // The client may ask again on this connection, with the login.
        client.socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                             "Content-Length: 0\r\n\r\n");
        // A second request may already wait in pending, with no further data coming to trigger
        // another call. The recursion ends because each pass removes one header block.
        handshake(client);
        return;
    }
    client.stage = 1;
    const QList<QByteArray> words = requestLine.split(' ');
    // The port follows the last colon; Qt writes an IPv6 address without its brackets.
    const QByteArray authority = words.value(1);
    // For "::1:6667" the last colon is at index 3, so the host is "::1" and the port 6667. A
    // missing colon (-1) or an empty host (0) is refused below.
    const qsizetype colon = authority.lastIndexOf(':');
    bool isPort = false;
    const int port = authority.mid(colon + 1).toInt(&isPort);
    if (words.size() != 3 || words[0] != "CONNECT" || colon <= 0 || !isPort) {
        refuse(client, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
        return;
    }
    Target target;
    target.host = QString::fromLatin1(authority.left(colon));
    if (target.host.startsWith(QLatin1Char('[')) && target.host.endsWith(QLatin1Char(']')))
        target.host = target.host.mid(1, target.host.size() - 2);
    const QHostAddress address(target.host);
    // QHostAddress is null for text that is not an IP address, which marks the target as a name
    // still to be looked up.
    target.kind = address.isNull()                                      ? Target::Kind::DomainName
                  : address.protocol() == QAbstractSocket::IPv6Protocol ? Target::Kind::IPv6
                                                                        : Target::Kind::IPv4;
    target.port = quint16(port);
    openTunnel(client, target);
}

// Proxy-Authorization: Basic YWxpY2U6c2VjcmV0
bool HttpConnectProxy::loginGiven(const QList<QByteArray>& header)
{
    for (const QByteArray& line : header) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "proxy-authorization")
            continue;
        const QList<QByteArray> words = line.mid(colon + 1).trimmed().split(' ');
        // The first Proxy-Authorization line decides; a different scheme or extra words count as
        // no login.
        if (words.size() != 2 || words[0].toLower() != "basic")
            return false;
        const QByteArray login = QByteArray::fromBase64(words[1]);
        const qsizetype separator = login.indexOf(':');
        return loginAccepted(login.left(separator), login.mid(separator + 1));
    }
    return false;
}

void HttpConnectProxy::tunnelOpened(Client& client)
{
    // The reply has to be queued before relaying starts, or bytes from the target could precede
    // it.
    client.socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
    startRelaying(client);
}

void HttpConnectProxy::tunnelFailed(Client& client, QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        refuse(client, "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n");
        break;
    case QAbstractSocket::HostNotFoundError:
        refuse(client, "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
        break;
    default:
        refuse(client, "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n");
    }
}
