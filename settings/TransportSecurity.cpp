/*
 * Keeps each remembered certificate and policy as one text value in the settings store, with the
 * host, and for a certificate the port, built into the value's name. Storing, looking up and
 * removing build that name through the same helpers, so they agree on it. The listings work
 * backwards: they cut host and port out of the stored names, then fetch each entry through the
 * single lookup, so both apply the same tests. Nothing is cached here, and looking up a policy can
 * also delete it.
 */
#include "settings/TransportSecurity.h"

#include "protocol/TextHelpers.h"
#include "settings/Options.h"
#include "settings/Settings.h"

#include <algorithm>

namespace TransportSecurity {

namespace {

// Host names differ in letter case only in how they were typed.
QString hostKey(const QString& host)
{
    return host.toLower();
}

const QString trustPrefix = QStringLiteral("TrustedCertificate.");
const QString policyPrefix = QStringLiteral("StsPolicy.");

// Only the host is lowercased, so "IRC.Example.net" and "6697" give
// "TrustedCertificate.irc.example.net.6697"; the port's text must match exactly.
QString trustName(const QString& host, const QString& port)
{
    return trustPrefix + hostKey(host) + QLatin1Char('.') + port;
}

QString policyName(const QString& host)
{
    return policyPrefix + hostKey(host);
}

// The part of each setting's name after the prefix, for the settings named so, sorted.
QStringList namesAfter(const QString& prefix)
{
    QStringList names;
    for (const QString& setting : Settings.settingNames(Options::section)) {
        // The size test drops a name that is the bare prefix, which would give an empty host.
        if (setting.startsWith(prefix) && setting.size() > prefix.size())
            names.append(setting.mid(prefix.size()));
    }
    names.sort();
    return names;
}

// Longer than anyone would ask for, and far from the end of QDateTime's range.
constexpr qint64 longestDurationSeconds = qint64(100) * 365 * 24 * 3600;

} // namespace

QString trustedCertificate(const QString& host, const QString& port)
{
    return Settings.ReadSetting(Options::section, trustName(host, port), QString());
}

void trustCertificate(const QString& host, const QString& port, const QString& fingerprint)
{
    Settings.WriteSetting(Options::section, trustName(host, port), fingerprint);
}

void removeTrustedCertificate(const QString& host, const QString& port)
{
    Settings.removeSetting(Options::section, trustName(host, port));
}

QList<TrustedCertificate> trustedCertificates()
{
    QList<TrustedCertificate> trusted;
    // "irc.example.net.6697": the port follows the host's last dot.
    for (const QString& hostAndPort : namesAfter(trustPrefix)) {
        const qsizetype dot = hostAndPort.lastIndexOf(QLatin1Char('.'));
        // No dot gives -1 and an empty host gives 0; neither names a host and port.
        if (dot <= 0)
            continue;
        const QString host = hostAndPort.left(dot);
        const QString port = hostAndPort.mid(dot + 1);
        if (const QString fingerprint = trustedCertificate(host, port); !fingerprint.isEmpty())
            trusted.append({host, port, fingerprint});
    }
    return trusted;
}

std::optional<Policy> policy(const QString& host)
{
    const QString stored = Settings.ReadSetting(Options::section, policyName(host), QString());
    if (stored.isEmpty())
        return std::nullopt;
    // Fields may come in any order, unknown keys are passed over and the last of a repeated key
    // wins. A missing field keeps its default and a refused number becomes 0, so "duration=60"
    // alone leaves port 0 and the policy is dropped below.
    Policy read;
    for (const QString& field : stored.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = field.section(QLatin1Char('='), 0, 0);
        const QString value = field.section(QLatin1Char('='), 1);
        if (key == QLatin1String("port"))
            read.port = wholeNumber(value.toLatin1(), 1, 65535).value_or(0);
        else if (key == QLatin1String("duration"))
            read.durationSeconds =
                wholeNumber(value.toLatin1(), 1, longestDurationSeconds).value_or(0);
        else if (key == QLatin1String("expires"))
            read.expires = QDateTime::fromString(value, Qt::ISODate);
    }
    // A value edited into nonsense protects nothing; one that expired is over.
    if (read.port == 0 || read.durationSeconds == 0 || !read.expires.isValid() ||
        read.expires <= QDateTime::currentDateTimeUtc()) {
        // A removal that fails throws SettingsError, so even a lookup can throw.
        removePolicy(host);
        return std::nullopt;
    }
    return read;
}

qint64 storePolicy(const QString& host, int port, qint64 durationSeconds)
{
    // The cap is also the upper bound policy accepts, 3153600000 seconds, so the two must stay the
    // same. There is no lower bound here: a duration of 0 is stored, and the next lookup removes
    // it.
    const qint64 stored = std::min(durationSeconds, longestDurationSeconds);
    // Kept in UTC, so the text ends in "Z" and reads back as the same moment in whatever time
    // zone; fractions of a second are dropped.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(stored);
    Settings.WriteSetting(Options::section, policyName(host),
                          QStringLiteral("port=%1 duration=%2 expires=%3")
                              .arg(port)
                              .arg(stored)
                              .arg(expires.toString(Qt::ISODate)));
    return stored;
}

void removePolicy(const QString& host)
{
    Settings.removeSetting(Options::section, policyName(host));
}

QList<HostPolicy> policies()
{
    QList<HostPolicy> live;
    // The names are gathered before the first lookup, so policy may remove entries while the loop
    // runs.
    for (const QString& host : namesAfter(policyPrefix)) {
        if (std::optional<Policy> read = policy(host))
            live.append({host, *read});
    }
    return live;
}

} // namespace TransportSecurity
