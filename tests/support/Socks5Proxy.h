#pragma once

#include "TunnelProxy.h"

// A loopback SOCKS5 proxy: CONNECT to an IPv4 address, a domain name or an IPv6 address, with no
// authentication or, once a login is required, with a user name and password (RFC 1929).
class Socks5Proxy : public TunnelProxy {
public:
    explicit Socks5Proxy(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

    // From now on every CONNECT is answered with the reply code, without connecting: 0x02 not
    // allowed, 0x04 host unreachable, 0x05 connection refused.
    void refuseConnectsWith(quint8 reply);

protected:
    void handshake(Client& client) override;
    void tunnelOpened(Client& client) override;
    void tunnelFailed(Client& client, QAbstractSocket::SocketError error) override;

private:
    bool readGreeting(Client& client);
    bool readLogin(Client& client);
    bool readRequest(Client& client);
    static QByteArray reply(quint8 code);

    quint8 refusal = 0;
};
