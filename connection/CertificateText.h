#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

// A server's certificate as the user is shown it: its fingerprint, which is also the form it is
// trusted in, and why it did not verify.
namespace CertificateText {

// A certificate's SHA-256 fingerprint as people compare it: "AB:CD:...".
QString fingerprint(const QSslCertificate& certificate);
// The digest that a fingerprint stands for.
QByteArray digestOf(const QString& fingerprint);

// Why a certificate did not verify, in words: "expired, self-signed".
QString reasons(const QList<QSslError>& errors);

} // namespace CertificateText
