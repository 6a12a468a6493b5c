/*
 * Runs the client against a real ngircd over TLS and checks what becomes of the connection when
 * the certificate verifies, fails to verify, or differs from a stored fingerprint. One set of
 * certificates, made in initTestCase, is shared by the tests; each test builds its own fixture
 * from serving(kind), passes it to startServing and then drives the window through its widgets.
 * Where the scripted dialogs answer, the answer has to be queued before the connection starts.
 * Results are read from the log, the status panel, the session's socket and the setting that
 * trustName names.
 */
#include "RealServerFixture.h"
#include "TestCertificates.h"

#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/TSockets.h"
#include "settings/Options.h"
#include "shell/AppState.h"
#include "shell/CommandLine.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using Kind = TestCertificates::Kind;

// The data tables carry a Kind inside a QVariant, which needs the type declared; the macro has to
// stand at global scope.
Q_DECLARE_METATYPE(TestCertificates::Kind)

namespace {

// Milliseconds for results that need a whole TLS connection first, twice the five seconds the QTRY
// macros wait by default.
constexpr int registrationTimeoutMs = 10000;

enum class Way { ServerEntry, ServerCommand, Link };

// The digest's 32 bytes become 95 characters, two digits a byte with colons between: bytes 0x0a
// 0xff read "0A:FF". Case and separators matter, because the tests compare this text with whole
// log lines and with the stored setting.
QString fingerprintOf(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// Compares whole lines, so text before or after the expected words makes the match fail.
bool logHas(const TForm2* window, const QString& line)
{
    return window->Memo1->toPlainText().split(QLatin1Char('\n')).contains(line);
}

QString trustName(const QString& host, quint16 port)
{
    return QStringLiteral("TrustedCertificate.%1.%2").arg(host).arg(port);
}

} // namespace

// Declared down here because the macro cannot stand inside the unnamed namespace that holds Way.
Q_DECLARE_METATYPE(Way)

// TLS against ngircd's TLS port, with certificates the test makes and an authority that only
// this process trusts.
class TlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // From here on QStandardPaths answers with test locations, so files found through it are
        // not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // A skip in initTestCase skips the tests of the class too, so none of them runs without
        // certificates.
        if (!QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        if (!IrcServerProcess::available(IrcServerProcess::Kind::Ngircd))
            QSKIP("ngircd is not installed");
        certificates = std::make_unique<TestCertificates>();
        // A failure here also keeps the tests from running; they use the pointer without testing
        // it.
        QVERIFY2(certificates->isValid(), qPrintable(certificates->errorString()));
        certificates->trustAuthority();
    }

    // Resetting an empty pointer does nothing, which covers a skip before the certificates were
    // made.
    void cleanupTestCase() { certificates.reset(); }

    // Every way of writing a TLS port connects over TLS and registers as over plain text.
    void verifiedCertificateRegisters_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("server entry host:+port") << Way::ServerEntry;
        QTest::newRow("/server host +port") << Way::ServerCommand;
        QTest::newRow("ircs:// link") << Way::Link;
    }

    // The three ways must end alike: a secure socket, "Connected" in the panel and no question
    // asked.
    void verifiedCertificateRegisters()
    {
        QFETCH(Way, way);
        RealServerFixture world(IrcServerProcess::Kind::Ngircd, serving(Kind::Verified));
        // startServing has already recorded the failure or the skip, but that does not end this
        // function, so it has to return by itself.
        if (!startServing(world))
            return;
        const IrcServerProcess& server = world.server;
        ClientHarness& client = world.client;
        const QString port = QString::number(server.tlsPort());
        TForm2* window = client.window;
        switch (way) {
        case Way::ServerEntry:
            window->ComboBox1->setEditText(QStringLiteral("localhost:+") + port);
            window->SpeedButton1->click();
            break;
        case Way::ServerCommand:
            window->Edit1->setText(QStringLiteral("/server localhost +") + port);
            QTest::keyClick(window->Edit1, Qt::Key_Return);
            break;
        // The scheme alone asks for TLS here, with no plus before the port. openLink returns the
        // window it used, which replaces the client's first one for the checks below.
        case Way::Link: {
            QString error;
            window = client.frame->openLink(
                parseIrcLink(QStringLiteral("ircs://localhost:") + port, &error));
            QVERIFY2(window, qPrintable(error));
            break;
        }
        }
        if (!world.waitForWelcome(window))
            return;
        // Tested apart from the panel, which would say "Connected" for a plain connection too.
        QVERIFY(window->session().Sockets1->isSecure());
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Connected"));
        QVERIFY(client.dialogs.asked.isEmpty());
    }

    // The log says why in one line, with the fingerprint; the user is asked, says no, and the
    // connection is not used.
    void unverifiedCertificateIsRefused_data()
    {
        QTest::addColumn<Kind>("kind");
        // The text that the log line carries in parentheses.
        QTest::addColumn<QString>("reason");
        QTest::newRow("self-signed") << Kind::SelfSigned << "self-signed";
        QTest::newRow("expired") << Kind::Expired << "expired";
        QTest::newRow("wrong host name") << Kind::WrongName << "wrong host name";
        QTest::newRow("unknown issuer") << Kind::UnknownIssuer << "unknown issuer";
    }

    void unverifiedCertificateIsRefused()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, reason);
        RealServerFixture world(IrcServerProcess::Kind::Ngircd, serving(kind));
        if (!startServing(world))
            return;
        const IrcServerProcess& server = world.server;
        ClientHarness& client = world.client;
        client.dialogs.queue({false, {}});
        client.window->ComboBox1->setEditText(
            QStringLiteral("localhost:+%1").arg(server.tlsPort()));
        client.window->SpeedButton1->click();

        // Taken from the certificate file's side and not from the client, so a match proves that
        // the client shows the certificate it was served.
        const QString fingerprint = fingerprintOf(certificates->certificate(kind));
        // The first arg fills %1 and the second fills %2 and %3 in one pass, so neither text is
        // searched for further markers.
        const QString refusal =
            QStringLiteral("--- Refused the certificate of localhost:%1 (%2), SHA-256 %3")
                .arg(server.tlsPort())
                .arg(reason, fingerprint);
        QTRY_VERIFY_WITH_TIMEOUT(logHas(client.window, refusal), registrationTimeoutMs);
        // Waits again, as the question need not be there yet when the log line is.
        QTRY_COMPARE(client.dialogs.asked.size(), 1);
        const Dialogs::Request& offer = client.dialogs.asked.first();
        QCOMPARE(offer.buttons, QMessageBox::Yes | QMessageBox::No);
        // No is both the default and the escape button, so a careless key press trusts nothing.
        QCOMPARE(offer.defaultButton, QMessageBox::No);
        QCOMPARE(offer.escapeButton, QMessageBox::No);
        QVERIFY(offer.text.contains(fingerprint));
        QVERIFY(offer.text.contains(QStringLiteral("localhost:%1").arg(server.tlsPort())));
        QCOMPARE(client.window->statusPanelText(0), QStringLiteral("Not Connected"));
        QVERIFY(!client.window->session().Sockets1->isOpen());
        // A missing entry reads as the default given, here empty; after a No nothing may have been
        // stored.
        QCOMPARE(Settings.ReadSetting(Options::section, trustName("localhost", server.tlsPort()),
                                      QString()),
                 QString());
    }

    // Yes trusts exactly that certificate for that host and port, and connects again; the same
    // server under another name is refused as before.
    void trustedFingerprintConnects()
    {
        RealServerFixture world(IrcServerProcess::Kind::Ngircd, serving(Kind::SelfSigned));
        if (!startServing(world))
            return;
        const IrcServerProcess& server = world.server;
        ClientHarness& client = world.client;
        client.dialogs.queue({true, {}});
        client.window->ComboBox1->setEditText(
            QStringLiteral("localhost:+%1").arg(server.tlsPort()));
        client.window->SpeedButton1->click();

        const QString fingerprint = fingerprintOf(certificates->certificate(Kind::SelfSigned));
        // The button was clicked once, so a welcome after the refused certificate means that the
        // client connected again by itself.
        if (!world.waitForWelcome())
            return;
        QVERIFY(
            logHas(client.window, QStringLiteral("--- Trusting the certificate %1 for localhost:%2")
                                      .arg(fingerprint)
                                      .arg(server.tlsPort())));
        // Still one question: the second connection passed on the stored fingerprint without
        // asking.
        QCOMPARE(client.dialogs.asked.size(), 1);
        QCOMPARE(Settings.ReadSetting(Options::section, trustName("localhost", server.tlsPort()),
                                      QString()),
                 fingerprint);

        TForm2* other = client.frame->SpeedButton1Click();
        client.dialogs.queue({false, {}});
        other->ComboBox1->setEditText(QStringLiteral("127.0.0.1:+%1").arg(server.tlsPort()));
        other->SpeedButton1->click();
        // The count includes the question the first window asked.
        QTRY_COMPARE_WITH_TIMEOUT(client.dialogs.asked.size(), 2, registrationTimeoutMs);
        // The match stops at the opening parenthesis and leaves the reason open; startsWith also
        // requires the refusal to come first in the log.
        QVERIFY(other->Memo1->toPlainText().startsWith(
            QStringLiteral("--- Refused the certificate of 127.0.0.1:%1 (").arg(server.tlsPort())));
        QCOMPARE(other->statusPanelText(0), QStringLiteral("Not Connected"));
    }

    // A certificate other than the one trusted is refused again, and the log says it changed.
    void changedCertificateIsRefused()
    {
        RealServerFixture world(IrcServerProcess::Kind::Ngircd, serving(Kind::SelfSigned));
        if (!startServing(world))
            return;
        const IrcServerProcess& server = world.server;
        ClientHarness& client = world.client;
        // The stored fingerprint belongs to another certificate than the one served, which looks
        // to the client like a change on the server.
        const QString trusted = fingerprintOf(certificates->certificate(Kind::OtherSelfSigned));
        const QString name = trustName("localhost", server.tlsPort());
        Settings.WriteSetting(Options::section, name, trusted);
        client.dialogs.queue({false, {}});
        client.window->ComboBox1->setEditText(
            QStringLiteral("localhost:+%1").arg(server.tlsPort()));
        client.window->SpeedButton1->click();

        const QString refusal =
            QStringLiteral(
                "--- Refused the certificate of localhost:%1: it changed since it was trusted "
                "(self-signed), SHA-256 %2")
                .arg(server.tlsPort())
                .arg(fingerprintOf(certificates->certificate(Kind::SelfSigned)));
        QTRY_VERIFY_WITH_TIMEOUT(logHas(client.window, refusal), registrationTimeoutMs);
        QTRY_COMPARE(client.dialogs.asked.size(), 1);
        const Dialogs::Request& offer = client.dialogs.asked.first();
        QVERIFY(offer.text.contains(QLatin1String("has changed")));
        QCOMPARE(offer.defaultButton, QMessageBox::No);
        QCOMPARE(offer.escapeButton, QMessageBox::No);
        QCOMPARE(client.window->statusPanelText(0), QStringLiteral("Not Connected"));
        // A No leaves the old entry as it was, neither replaced nor removed.
        QCOMPARE(Settings.ReadSetting(Options::section, name, QString()), trusted);
    }

    // The real box, as a person sees it: Enter and Escape both answer No, whether the certificate
    // cannot be verified or has changed since it was trusted. Nothing is trusted, nothing
    // connects again.
    void realBoxAnswersNoToEnterAndEscape_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("key");
        QTest::newRow("cannot be verified, Enter") << false << int(Qt::Key_Return);
        QTest::newRow("cannot be verified, Escape") << false << int(Qt::Key_Escape);
        QTest::newRow("has changed, Enter") << true << int(Qt::Key_Return);
        QTest::newRow("has changed, Escape") << true << int(Qt::Key_Escape);
    }

    void realBoxAnswersNoToEnterAndEscape()
    {
        QFETCH(bool, changed);
        QFETCH(int, key);
        RealServerFixture world(IrcServerProcess::Kind::Ngircd, serving(Kind::SelfSigned));
        if (!startServing(world))
            return;
        const IrcServerProcess& server = world.server;
        ClientHarness& client = world.client;
        // Takes away the harness's scripted answers, so that a real QMessageBox opens.
        Dialogs::setResponder({});
        const QString name = trustName("localhost", server.tlsPort());
        // Serves at the end as the expected setting too: empty where nothing was stored
        // beforehand.
        const QString trusted =
            changed ? fingerprintOf(certificates->certificate(Kind::OtherSelfSigned)) : QString();
        if (changed)
            Settings.WriteSetting(Options::section, name, trusted);

        // The box runs its own event loop, in which this answers it.
        QString asked;
        // Declared after asked, which its handler writes through a reference, and so destroyed
        // before it. It must be running before the click, because the box blocks whoever opened
        // it.
        QTimer keyboard;
        keyboard.setInterval(10);
        connect(&keyboard, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No box yet, or one not shown yet: the next tick, 10 ms later, looks again.
            if (!box || !box->isVisible())
                return;
            // Stopped before the key goes out, so the box gets a single key press; the text is
            // copied first because the key closes the box.
            keyboard.stop();
            asked = box->text();
            QWidget* focused = QApplication::focusWidget();
            // The key goes where a keyboard would send it, to the focused widget of the box, or to
            // the box itself when the focus is missing or elsewhere.
            QTest::keyClick(focused && box->isAncestorOf(focused) ? focused : box, Qt::Key(key));
        });
        keyboard.start();
        client.window->ComboBox1->setEditText(
            QStringLiteral("localhost:+%1").arg(server.tlsPort()));
        client.window->SpeedButton1->click();

        QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), registrationTimeoutMs);
        QVERIFY(asked.contains(changed ? QLatin1String("has changed")
                                       : QLatin1String("cannot be verified")));
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Settings.ReadSetting(Options::section, name, QString()), trusted);
        QVERIFY(!client.window->Memo1->toPlainText().contains(QLatin1String("--- Trusting")));
        QCOMPARE(client.window->statusPanelText(0), QStringLiteral("Not Connected"));
        QVERIFY(!client.window->session().Sockets1->isOpen());
        // The user can try again after the refusal.
        QVERIFY(client.window->SpeedButton1->isEnabled());
    }

private:
    // ngircd with a TLS port that presents a certificate of the kind.
    IrcServerProcess::Options serving(Kind kind) const
    {
        // One key serves all kinds of certificate. If either file cannot be opened, both options
        // stay as constructed, so the server never gets half a pair.
        IrcServerProcess::Options options;
        QFile certificate(certificates->certificateFile(kind));
        QFile key(certificates->keyFile());
        if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            options.tlsCertificate = certificate.readAll();
            options.tlsKey = key.readAll();
        }
        return options;
    }

    // Starts the fixture's server; false, the test failed or skipped, when it does not start or
    // has no TLS port.
    static bool startServing(RealServerFixture& world)
    {
        if (!world.start())
            return false;
        if (world.server.tlsPort() != 0)
            return true;
        // qFail is called directly because the QFAIL macro returns without a value, which a bool
        // function cannot do.
        QTest::qFail("the server has no TLS port", __FILE__, __LINE__);
        return false;
    }

    std::unique_ptr<TestCertificates> certificates;
};

// The class is defined in a .cpp file, so the moc output for its Q_OBJECT has to be included at
// the end.
QTEST_MAIN(TlsTest)
#include "tst_tls.moc"
