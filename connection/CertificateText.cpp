/*
 * Turns certificates and verification errors into text, and a fingerprint back into bytes, keeping
 * no state. ConnectionKeeper stores what fingerprint() gives for a trusted certificate and hands
 * the socket what digestOf() makes of it, so the two formats must change together. reasons()
 * passes each error through wordFor() and joins the distinct words.
 */
#include "connection/CertificateText.h"

#include <QCryptographicHash>

namespace CertificateText {

namespace {

QString wordFor(const QSslError& error)
{
    switch (error.error()) {
    case QSslError::CertificateExpired:
        return QStringLiteral("expired");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("not yet valid");
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("self-signed");
    case QSslError::HostNameMismatch:
        return QStringLiteral("wrong host name");
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
        return QStringLiteral("unknown issuer");
    case QSslError::CertificateRevoked:
        return QStringLiteral("revoked");
    case QSslError::NoPeerCertificate:
        return QStringLiteral("no certificate");
    // Other errors keep Qt's own description, so reasons() merges two of them only when those
    // texts are equal.
    default:
        return error.errorString();
    }
}

} // namespace

QString fingerprint(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// The 95 characters of a SHA-256 fingerprint give back 32 bytes; an empty one gives an empty
// array.
QByteArray digestOf(const QString& fingerprint)
{
    // The colons are not hexadecimal digits and are skipped.
    return QByteArray::fromHex(fingerprint.toLatin1());
}

QString reasons(const QList<QSslError>& errors)
{
    QStringList words;
    for (const QSslError& error : errors) {
        const QString word = wordFor(error);
        // Different errors can share a word: expired, self-signed and self-signed in chain give
        // "expired, self-signed", in the order first met.
        if (!words.contains(word))
            words.append(word);
    }
    return words.join(QStringLiteral(", "));
}

} // namespace CertificateText
