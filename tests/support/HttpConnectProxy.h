#pragma once

#include "TunnelProxy.h"

// A loopback HTTP proxy that only tunnels: "CONNECT host:port HTTP/1.1", answered with 200 once
// the target is connected, 503 when it refused, 404 when its name is unknown and 502 for any
// other failure. Once a login is required, a CONNECT without it, or with another one, is
// answered with 407 and the client may try again on the same connection.
class HttpConnectProxy : public TunnelProxy {
public:
    explicit HttpConnectProxy(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

protected:
    void handshake(Client& client) override;
    void tunnelOpened(Client& client) override;
    void tunnelFailed(Client& client, QAbstractSocket::SocketError error) override;

private:
    bool loginGiven(const QList<QByteArray>& header);
};
