/*
 * Reads and writes the user's proxy choice and turns it into the QNetworkProxy for one connection.
 * stored() tolerates hand-edited entries, replacing an unknown kind or an unusable port with a
 * neutral value that portOf() and networkProxyFor() know how to handle. The password takes a
 * separate path: passwordKey() gives the key to look it up by, and the proxy returned here carries
 * the user name at most.
 */
#include "settings/ProxySettings.h"

#include "platform/Errors.h"
#include "platform/Keyring.h"
#include "settings/Options.h"
#include "settings/Settings.h"

#include <QNetworkProxyFactory>

#include <array>

namespace ProxySettings {

namespace {

const QString kindSetting = QStringLiteral("Proxy");
const QString hostSetting = QStringLiteral("ProxyHost");
const QString portSetting = QStringLiteral("ProxyPort");
const QString userSetting = QStringLiteral("ProxyUser");

struct KindName {
    Kind kind;
    const char* name;
};
// Used in both directions, by kindName() for writing and kindNamed() for reading, so a new kind
// needs its row here or it is stored as "none".
constexpr std::array<KindName, 4> kindNames{{
    {Kind::None, "none"},
    {Kind::System, "system"},
    {Kind::Socks5, "socks5"},
    {Kind::Http, "http"},
}};

QString read(const QString& name)
{
    try {
        return Settings.ReadSetting(Options::section, name, QString());
    } catch (const SettingsError&) {
        // A hand-edited value of the wrong kind reads as none.
        return {};
    }
}

} // namespace

Proxy stored()
{
    Proxy proxy;
    proxy.kind = kindNamed(read(kindSetting));
    proxy.host = read(hostSetting).trimmed();
    bool isNumber = false;
    const int port = read(portSetting).toInt(&isNumber);
    // "70000" and "abc" both become 0, which portOf() replaces with the kind's usual port.
    proxy.port = isNumber && port > 0 && port <= 65535 ? port : 0;
    proxy.user = read(userSetting);
    return proxy;
}

void store(const Proxy& proxy)
{
    Settings.WriteSetting(Options::section, kindSetting, kindName(proxy.kind));
    Settings.WriteSetting(Options::section, hostSetting, proxy.host);
    // Port 0 is written as an empty text, which stored() reads back as 0 because it is not a
    // number.
    Settings.WriteSetting(Options::section, portSetting,
                          proxy.port > 0 ? QString::number(proxy.port) : QString());
    Settings.WriteSetting(Options::section, userSetting, proxy.user);
}

QString kindName(Kind kind)
{
    for (const KindName& known : kindNames) {
        if (known.kind == kind)
            return QString::fromLatin1(known.name);
    }
    return QStringLiteral("none");
}

Kind kindNamed(const QString& name)
{
    for (const KindName& known : kindNames) {
        if (name.trimmed().compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
            return known.kind;
    }
    return Kind::None;
}

bool isOwnProxy(Kind kind)
{
    return kind == Kind::Socks5 || kind == Kind::Http;
}

int portOf(const Proxy& proxy)
{
    if (proxy.port > 0)
        return proxy.port;
    return proxy.kind == Kind::Http ? 8080 : 1080;
}

QString passwordKey(const Proxy& proxy)
{
    if (!isOwnProxy(proxy.kind) || proxy.user.isEmpty())
        return {};
    // The host is lower-cased so that its spelling does not change the key; the user name keeps
    // its letter case.
    return Keyring::proxyKey(proxy.host.toLower(), proxy.user);
}

QNetworkProxy networkProxyFor(const Proxy& proxy, const QString& host, quint16 port)
{
    switch (proxy.kind) {
    case Kind::None:
        break;
    case Kind::Socks5:
    case Kind::Http: {
        // Both tunnel a TCP stream and leave the server's name for the proxy to look up.
        QNetworkProxy own(proxy.kind == Kind::Socks5 ? QNetworkProxy::Socks5Proxy
                                                     : QNetworkProxy::HttpProxy,
                          proxy.host, quint16(portOf(proxy)), proxy.user);
        // This replaces Qt's default set for the type, so a SOCKS5 proxy loses its listening and
        // UDP capabilities here.
        own.setCapabilities(QNetworkProxy::TunnelingCapability |
                            QNetworkProxy::HostNameLookupCapability);
        return own;
    }
    case Kind::System: {
        const QNetworkProxyQuery query(host, port, QString(), QNetworkProxyQuery::TcpSocket);
        for (const QNetworkProxy& offered : QNetworkProxyFactory::systemProxyForQuery(query)) {
            // Leaves the loop, not the switch. The system lists its proxies in order of
            // preference, so a direct entry ahead of a proxy wins: "direct, then SOCKS" connects
            // directly.
            if (offered.type() == QNetworkProxy::NoProxy)
                break;
            // A proxy that only caches requests cannot carry a raw TCP stream, so it is passed
            // over for the next one.
            if (offered.capabilities().testFlag(QNetworkProxy::TunnelingCapability))
                return offered;
        }
        break;
    }
    }
    // NoProxy is named because a default-constructed QNetworkProxy means the application's default
    // proxy, not a direct connection.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

} // namespace ProxySettings
