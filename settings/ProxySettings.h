#pragma once

#include <QNetworkProxy>
#include <QString>

// The proxy that connections to servers go through, kept in section "Options" of the settings
// store: "Proxy" = "none", "system", "socks5" or "http" (any other word reads as none), and for
// SOCKS5 and HTTP CONNECT "ProxyHost", "ProxyPort" and, when the proxy wants one, "ProxyUser".
// The user's password for it is never here: it is in the keyring (Keyring::proxyKey).
namespace ProxySettings {

enum class Kind { None, System, Socks5, Http };

struct Proxy {
    Kind kind = Kind::None;
    QString host;
    int port = 0; // 0 reads as the kind's usual port
    QString user; // empty when the proxy asks for no password
};

Proxy stored();
void store(const Proxy& proxy);

// "none", "system", "socks5" and "http", as stored.
QString kindName(Kind kind);
Kind kindNamed(const QString& name);

// SOCKS5 and HTTP CONNECT: a proxy the user names, with its host, port and user.
bool isOwnProxy(Kind kind);

// 1080 for SOCKS5, 8080 for HTTP, unless the port stored is one.
int portOf(const Proxy& proxy);

// The keyring key of the password of the proxy's user; empty when no user is set or the proxy
// is not one of ours to log in to.
QString passwordKey(const Proxy& proxy);

// The proxy a connection to host:port goes through, without its password: NoProxy to connect
// directly. With the system's settings, the first tunnelling proxy they name for it, if any.
QNetworkProxy networkProxyFor(const Proxy& proxy, const QString& host, quint16 port);

} // namespace ProxySettings
