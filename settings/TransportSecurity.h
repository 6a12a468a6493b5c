#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the client remembers to keep connections secure, kept in section "Options" of the
// settings store: the one certificate a user trusted for a host and port, as
// "TrustedCertificate.<host>.<port>" = "AB:CD:...", and the hosts' strict transport security
// policies, as "StsPolicy.<host>" = "port=6697 duration=2592000 expires=2027-01-19T23:00:00Z".
namespace TransportSecurity {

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

} // namespace TransportSecurity
