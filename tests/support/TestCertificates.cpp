/*
 * Runs a fixed list of openssl commands in a temporary folder, all from the constructor, and then
 * hands out the results as file paths, parsed certificates or a server's TLS configuration. The
 * first step that fails leaves its message in the error text and ends the constructor, so
 * isValid() has to be checked before the files are used. Trusting the test authority is separate:
 * it changes the default TLS configuration that the whole process shares, and the destructor puts
 * the earlier list of authorities back.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>

namespace {

// Bounds one wait for one command, not the whole list of steps.
constexpr int openSslTimeoutMs = 30000;

// "openssl ca" signs with dates of our choosing, which "openssl x509" cannot; the request
// section keeps the system's configuration out.
const QByteArray configuration = R"([req]
distinguished_name = name
prompt = no
[name]
CN = localhost
[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
)";

const QString localhostNames = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1");
// Marks a certificate as one that may issue others; without it, verification would reject the
// chains built on it.
const QString authorityExtensions = QStringLiteral("basicConstraints=critical,CA:TRUE");

// The names are relative, so they serve both the openssl commands, which run inside the temporary
// folder, and path(), which puts the folder in front.
QString fileOf(TestCertificates::Kind kind)
{
    switch (kind) {
    case TestCertificates::Kind::Verified:
        return QStringLiteral("verified.pem");
    case TestCertificates::Kind::SelfSigned:
        return QStringLiteral("self-signed.pem");
    case TestCertificates::Kind::Expired:
        return QStringLiteral("expired.pem");
    case TestCertificates::Kind::WrongName:
        return QStringLiteral("wrong-name.pem");
    case TestCertificates::Kind::UnknownIssuer:
        return QStringLiteral("unknown-issuer.pem");
    case TestCertificates::Kind::OtherSelfSigned:
        return QStringLiteral("other-self-signed.pem");
    }
    // Reached only by a value outside the enumeration. With no default label above, the compiler
    // can warn when a new Kind has no file name.
    return {};
}

// Takes a full path. A file that cannot be opened reads as empty, which callers that parse a
// certificate turn into a null one.
QByteArray readAll(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCertificates::TestCertificates()
{
    // Without the folder no step could run, so nothing else is tried.
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder: ") + dir.errorString();
        return;
    }
    QFile config(path(QStringLiteral("openssl.cnf")));
    QFile index(path(QStringLiteral("index.txt")));
    QFile serial(path(QStringLiteral("serial")));
    // Opening index.txt is enough to create it empty, which "openssl ca" takes as a database with
    // nothing issued yet. The serial file holds the next number in hexadecimal, so the expired
    // certificate gets 0x1000.
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration) < 0 ||
        !index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly) ||
        serial.write("1000\n") < 0) {
        error = QStringLiteral("cannot write the openssl files");
        return;
    }
    // Closing flushes Qt's buffers; the openssl processes started below would otherwise find the
    // files still empty.
    config.close();
    index.close();
    serial.close();

    const QString days = QStringLiteral("2");
    // Makes a P-256 key. "-noout" leaves out the curve parameters, so that the file holds the
    // private key block alone; serverConfiguration() relies on the key being an elliptic curve
    // one.
    const auto key = [](const QString& name) {
        return QStringList{"ecparam", "-genkey", "-name", "prime256v1", "-noout", "-out", name};
    };
    // With "-x509" the request signs itself, which makes a root certificate in one step.
    const auto authority = [&](const QString& key, const QString& name, const QString& out) {
        return QStringList{
            "req",         "-config", "openssl.cnf",       "-x509", "-new", "-key", key, "-subj",
            "/CN=" + name, "-addext", authorityExtensions, "-days", days,   "-out", out};
    };
    // Uses server.key whatever the host, which is why one keyFile() fits the certificates of each
    // Kind.
    const auto request = [](const QString& host, const QString& names, const QString& out) {
        return QStringList{"req",   "-config",     "openssl.cnf", "-new", "-key", "server.key",
                           "-subj", "/CN=" + host, "-addext",     names,  "-out", out};
    };
    // Takes the authority's base name: "stranger" stands for stranger.pem and stranger.key.
    const auto sign = [&](const QString& in, const QString& authority, const QString& out) {
        // Copying the extensions carries the subject alternative names over from the request;
        // "x509 -req" drops them otherwise. The serial is drawn from 1 to 2^30 - 1, the upper
        // bound being exclusive, so certificates under the same issuer name are unlikely to share
        // one.
        return QStringList{"x509",
                           "-req",
                           "-in",
                           in,
                           "-CA",
                           authority + ".pem",
                           "-CAkey",
                           authority + ".key",
                           "-set_serial",
                           QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)),
                           "-copy_extensions",
                           "copy",
                           "-days",
                           days,
                           "-out",
                           out};
    };
    // Two calls give two different certificates for the same key and names, since "req -x509"
    // picks a random serial when none is given.
    const auto selfSigned = [&](const QString& out) {
        return QStringList{"req",          "-config",    "openssl.cnf", "-x509",         "-new",
                           "-key",         "server.key", "-subj",       "/CN=localhost", "-addext",
                           localhostNames, "-days",      days,          "-out",          out};
    };
    // The order matters: keys come first, then the authorities and requests that use them, then
    // the signing that needs both. Verified and UnknownIssuer are signed from the same request and
    // differ in the issuer; WrongName has the issuer of Verified but names elsewhere.test. The
    // expired one is valid from 1 January to 1 February 2020.
    const QList<QStringList> steps{
        key("authority.key"),
        key("stranger.key"),
        key("server.key"),
        key("client.key"),
        authority("authority.key", "Vesk Test Authority", "authority.pem"),
        authority("stranger.key", "Unknown Authority", "stranger.pem"),
        request("localhost", localhostNames, "localhost.csr"),
        request("elsewhere.test", "subjectAltName=DNS:elsewhere.test", "elsewhere.csr"),
        sign("localhost.csr", "authority", fileOf(Kind::Verified)),
        sign("elsewhere.csr", "authority", fileOf(Kind::WrongName)),
        sign("localhost.csr", "stranger", fileOf(Kind::UnknownIssuer)),
        {"ca", "-batch", "-config", "openssl.cnf", "-in", "localhost.csr", "-cert", "authority.pem",
         "-keyfile", "authority.key", "-startdate", "20200101000000Z", "-enddate",
         "20200201000000Z", "-notext", "-out", fileOf(Kind::Expired)},
        selfSigned(fileOf(Kind::SelfSigned)),
        selfSigned(fileOf(Kind::OtherSelfSigned)),
        {"req", "-config", "openssl.cnf", "-x509", "-new", "-key", "client.key", "-subj",
         "/CN=alice", "-days", days, "-out", "client-certificate.pem"},
    };
    for (const QStringList& step : steps) {
        // A later step may read what this one writes, so the list ends at the first failure; run()
        // has already set the error.
        if (!run(step))
            return;
    }
    // Joins certificate and key, in that order, so that one path is enough for a program that
    // wants both.
    QFile client(clientCertificateFile());
    if (!client.open(QIODevice::WriteOnly) ||
        client.write(readAll(path(QStringLiteral("client-certificate.pem"))) +
                     readAll(path(QStringLiteral("client.key")))) < 0)
        error = QStringLiteral("cannot write the client's certificate file");
}

TestCertificates::~TestCertificates()
{
    // Without a call to trustAuthority() there is no saved list, and restoring would empty the
    // default one.
    if (!authorityTrusted)
        return;
    // Starts from the current default rather than a saved copy, so that other settings changed in
    // the meantime stay as they are.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(defaultAuthorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// Runs one command to its end in the temporary folder, which is what makes the relative names in
// the arguments work. Blocks the caller meanwhile.
bool TestCertificates::run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // The wait also fails when openssl could not be started, so a missing program ends up here
    // too.
    if (!openssl.waitForFinished(openSslTimeoutMs) ||
        openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        // Standard error is merged into the output, so the message carries openssl's own
        // explanation next to Qt's.
        error = QStringLiteral("openssl %1 failed: %2 %3")
                    .arg(arguments.join(QLatin1Char(' ')), openssl.errorString(),
                         QString::fromLocal8Bit(openssl.readAll()));
        // Matters after a timeout, when the process is still running; one that has ended is not
        // affected.
        openssl.kill();
        openssl.waitForFinished(openSslTimeoutMs);
        return false;
    }
    return true;
}

QString TestCertificates::keyFile() const
{
    return path(QStringLiteral("server.key"));
}

QString TestCertificates::certificateFile(Kind kind) const
{
    return path(fileOf(kind));
}

// Parses the file anew on each call; the result is null when the file is missing or holds no
// certificate.
QSslCertificate TestCertificates::certificate(Kind kind) const
{
    return QSslCertificate(readAll(certificateFile(kind)));
}

QSslCertificate TestCertificates::clientCertificate() const
{
    return QSslCertificate(readAll(path(QStringLiteral("client-certificate.pem"))));
}

QString TestCertificates::clientCertificateFile() const
{
    return path(QStringLiteral("client.pem"));
}

QSslConfiguration TestCertificates::serverConfiguration(Kind kind) const
{
    // Begins with the default configuration, so a server made after trustAuthority() inherits the
    // added authority as well.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate(kind));
    configuration.setPrivateKey(QSslKey(readAll(keyFile()), QSsl::Ec));
    // The server side then asks its clients for no certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

void TestCertificates::trustAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Saves the list on the first call only. A second call would find the test authority already
    // in it, and the destructor would then leave it trusted.
    if (!authorityTrusted)
        defaultAuthorities = configuration.caCertificates();
    authorityTrusted = true;
    configuration.addCaCertificates(path(QStringLiteral("authority.pem")));
    QSslConfiguration::setDefaultConfiguration(configuration);
}
