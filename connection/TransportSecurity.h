#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <optional>

// What the client remembers to keep connections secure, kept in section "Options" of the
// settings store: the one certificate a user trusted for a host and port, as
// "TrustedCertificate.<host>.<port>" = "AB:CD:...", and the hosts' strict transport security
// policies, as "StsPolicy.<host>" = "port=6697 duration=2592000 expires=2027-01-19T23:00:00Z".
namespace TransportSecurity {

// A certificate's SHA-256 fingerprint as people compare it: "AB:CD:...".
QString fingerprint(const QSslCertificate& certificate);
// The digest that a fingerprint stands for.
QByteArray digestOf(const QString& fingerprint);

// Why a certificate did not verify, in words: "expired, self-signed".
QString reasons(const QList<QSslError>& errors);

// The fingerprint trusted for exactly this host and port; empty when none is.
QString trustedCertificate(const QString& host, const QString& port);
void trustCertificate(const QString& host, const QString& port, const QString& fingerprint);
void removeTrustedCertificate(const QString& host, const QString& port);

struct TrustedCertificate {
    QString host;
    QString port;
    QString fingerprint;
};
// Every certificate trusted, by host and port.
QList<TrustedCertificate> trustedCertificates();

// A host's promise to be reached over TLS only, on this port, until it expires.
struct Policy {
    int port = 0;
    qint64 durationSeconds = 0;
    QDateTime expires;
};

// The live policy for the host; an expired one is forgotten.
std::optional<Policy> policy(const QString& host);
// Stores the policy with its expiry counted from now, for 100 years at most; gives the duration
// stored.
qint64 storePolicy(const QString& host, int port, qint64 durationSeconds);
void removePolicy(const QString& host);

struct HostPolicy {
    QString host;
    Policy policy;
};
// Every live policy, by host; the expired ones are forgotten.
QList<HostPolicy> policies();

// The keys of an "sts" capability's value, such as "port=6697,duration=300,preload"; a key
// whose value is not a number in range counts as missing.
struct StsValue {
    std::optional<int> port;
    std::optional<qint64> durationSeconds;
};
StsValue parseSts(const QByteArray& value);

} // namespace TransportSecurity
