#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// Certificates for TLS tests, made with the openssl command in a temporary folder: a test
// authority, and server certificates that all share one key. The host they are made out to is
// "localhost" and 127.0.0.1.
class TestCertificates {
public:
    enum class Kind {
        Verified,        // signed by the test authority, valid now
        SelfSigned,      // signed by itself
        Expired,         // signed by the test authority, expired long ago
        WrongName,       // signed by the test authority, made out to another host
        UnknownIssuer,   // signed by an authority nobody trusts
        OtherSelfSigned, // another self-signed one, to stand for a changed certificate
    };

    TestCertificates();
    // Gives the default TLS configuration back its certificate authorities.
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    bool isValid() const { return error.isEmpty(); }
    QString errorString() const { return error; }

    QString keyFile() const;
    QString certificateFile(Kind kind) const;
    QSslCertificate certificate(Kind kind) const;
    // A client's self-signed certificate, made out to "alice", and a PEM file that holds it and
    // its key.
    QSslCertificate clientCertificate() const;
    QString clientCertificateFile() const;

    // A server's side of TLS with that certificate.
    QSslConfiguration serverConfiguration(Kind kind) const;

    // Every TLS socket made from now on trusts the test authority besides the system's.
    void trustAuthority();

private:
    bool run(const QStringList& arguments);
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString error;
    QList<QSslCertificate> defaultAuthorities;
    bool authorityTrusted = false;
};
