/*
 * Speaks the server's side of SOCKS5 on connections that the base class manages. handshake() takes
 * the client's pending bytes through greeting, optional login and request, and the request then
 * opens a tunnel or is refused. The outcome arrives later through tunnelOpened() or
 * tunnelFailed(), which send the final reply. The stage kept in each client says which message is
 * due, so a handshake may arrive in pieces of any size.
 */
#include "Socks5Proxy.h"

#include <QTcpSocket>
#include <QtEndian>

namespace {

// Greeting is 0, and handshake() does nothing for a client whose stage is negative.
enum Stage { Greeting, Login, Request, Waiting };

constexpr char version = 0x05;
constexpr char noAuthentication = 0x00;
constexpr char userPassword = 0x02;
constexpr char noMethodAccepted = char(0xff);
constexpr char connectCommand = 0x01;
constexpr char ipv4Address = 0x01;
constexpr char domainName = 0x03;
constexpr char ipv6Address = 0x04;

// Takes the length from the list, so zero bytes are kept; a plain C string would end at the first
// one.
QByteArray bytes(std::initializer_list<char> values)
{
    return QByteArray(values.begin(), qsizetype(values.size()));
}

} // namespace

Socks5Proxy::Socks5Proxy(const QHostAddress& address)
    : TunnelProxy(address)
{
}

// 0 stands for no refusal; any other value is sent as the reply code to each CONNECT read from
// then on.
void Socks5Proxy::refuseConnectsWith(quint8 reply)
{
    refusal = reply;
}

// Each stage waits for its whole message; what follows it stays pending for the next.
void Socks5Proxy::handshake(Client& client)
{
    // A reader returns true when it has consumed a message and the next may already be there. In
    // Waiting nothing is read, so bytes sent early stay pending until the tunnel is open.
    bool progressed = true;
    while (progressed && client.stage >= 0 && !client.relaying) {
        switch (client.stage) {
        case Greeting:
            progressed = readGreeting(client);
            break;
        case Login:
            progressed = readLogin(client);
            break;
        case Request:
            progressed = readRequest(client);
            break;
        default:
            progressed = false;
        }
    }
}

// VER NMETHODS METHODS...
bool Socks5Proxy::readGreeting(Client& client)
{
    // A reference to the pending bytes, so whatever is needed from them is copied out before
    // remove(). The bytes 05 02 00 02 offer two methods and are complete at 2 + 2 = 4. The quint8
    // cast keeps counts above 127 from turning negative.
    const QByteArray& in = client.pending;
    if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
        return false;
    const bool isSocks5 = in[0] == version;
    const QByteArray methods = in.mid(2, quint8(in[1]));
    client.pending.remove(0, 2 + methods.size());
    // Just one method will do: when a login is required, a client that offers only 00 is refused
    // with 05 FF.
    const char wanted = loginRequired() ? userPassword : noAuthentication;
    if (!isSocks5 || !methods.contains(wanted)) {
        refuse(client, bytes({version, noMethodAccepted}));
        return false;
    }
    client.socket->write(bytes({version, wanted}));
    client.stage = loginRequired() ? Login : Request;
    return true;
}

// VER ULEN UNAME PLEN PASSWD, version 1
bool Socks5Proxy::readLogin(Client& client)
{
    const QByteArray& in = client.pending;
    if (in.size() < 2)
        return false;
    // Each length is read only once its byte has arrived. With the user alice and a password of 3
    // bytes, the second length is at index 7 and the message takes 3 + 5 + 3 = 11 bytes.
    const int userLength = quint8(in[1]);
    if (in.size() < 3 + userLength)
        return false;
    const int passwordLength = quint8(in[2 + userLength]);
    if (in.size() < 3 + userLength + passwordLength)
        return false;
    const QByteArray user = in.mid(2, userLength);
    const QByteArray password = in.mid(3 + userLength, passwordLength);
    client.pending.remove(0, 3 + userLength + passwordLength);
    if (!loginAccepted(user, password)) {
        refuse(client, bytes({0x01, 0x01}));
        return false;
    }
    client.socket->write(bytes({0x01, 0x00}));
    client.stage = Request;
    return true;
}

// VER CMD RSV ATYP DST.ADDR DST.PORT
bool Socks5Proxy::readRequest(Client& client)
{
    const QByteArray& in = client.pending;
    // The fifth byte is the length of a domain name, so it must be there before the switch; every
    // valid request is longer than this.
    if (in.size() < 5)
        return false;
    Target target;
    int addressLength = 0;
    int addressStart = 4;
    switch (in[3]) {
    case ipv4Address:
        target.kind = Target::Kind::IPv4;
        addressLength = 4;
        break;
    case ipv6Address:
        target.kind = Target::Kind::IPv6;
        addressLength = 16;
        break;
    case domainName:
        target.kind = Target::Kind::DomainName;
        addressLength = quint8(in[4]);
        addressStart = 5;
        break;
    default:
        refuse(client, reply(0x08)); // address type not supported
        return false;
    }
    // The 2 is for the port: an IPv4 request takes 4 + 4 + 2 = 10 bytes, one for the name
    // example.test 5 + 12 + 2 = 19.
    const int length = addressStart + addressLength + 2;
    if (in.size() < length)
        return false;
    const QByteArray address = in.mid(addressStart, addressLength);
    if (target.kind == Target::Kind::IPv4)
        target.host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString();
    else if (target.kind == Target::Kind::IPv6)
        target.host = QHostAddress(reinterpret_cast<const quint8*>(address.constData())).toString();
    else
        target.host = QString::fromLatin1(address);
    // Read before remove(), which would shift the bytes. The port comes high byte first: 1A 0B is
    // 6667.
    target.port = qFromBigEndian<quint16>(in.constData() + addressStart + addressLength);
    const bool isConnect = in[0] == version && in[1] == connectCommand;
    client.pending.remove(0, length);
    client.stage = Waiting;
    if (!isConnect) {
        refuse(client, reply(0x07)); // command not supported
        return false;
    }
    // The target is recorded before the refusal, though no tunnel is opened for it.
    if (refusal != 0) {
        record(target);
        refuse(client, reply(refusal));
        return false;
    }
    openTunnel(client, target);
    return false;
}

// The reply is written before relaying starts, so that it reaches the client ahead of any byte
// from the target.
void Socks5Proxy::tunnelOpened(Client& client)
{
    client.socket->write(reply(0x00));
    startRelaying(client);
}

// 05 says that the target refused the connection; every other error is reported as 04, host
// unreachable.
void Socks5Proxy::tunnelFailed(Client& client, QAbstractSocket::SocketError error)
{
    refuse(client, reply(error == QAbstractSocket::ConnectionRefusedError ? 0x05 : 0x04));
}

// VER REP RSV ATYP BND.ADDR BND.PORT, bound to 0.0.0.0:0
QByteArray Socks5Proxy::reply(quint8 code)
{
    // Ten bytes in all: these four, then four zeros for the address and two for the port.
    QByteArray answer = bytes({version, char(code), 0x00, ipv4Address});
    answer.append(6, '\0');
    return answer;
}
