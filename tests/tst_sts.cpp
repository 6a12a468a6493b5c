/*
 * Drives a client window against scripted servers on the loopback interface and checks when it
 * moves from plain text to TLS, when it refuses to, and what it remembers. A test types an address
 * into the window, waits until a server has seen a given line, sends a scripted reply, and then
 * compares received lines, the window's log and the stored settings. Both servers answer as
 * "localhost", so one stored policy governs connections to either port. Client and TLS server are
 * rebuilt for each test row, while the certificates last for the whole run. Options and policies
 * must be stored before the connection they are to affect.
 */
#include "ClientHarness.h"
#include "TestCertificates.h"

#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "protocol/CapabilityNegotiation.h"
#include "settings/Options.h"
#include "settings/TransportSecurity.h"
#include "settings/Tsetup.h"
#include "shell/AppState.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <limits>
#include <optional>

using Transcript = QStringList;
using Kind = TestCertificates::Kind;

namespace {

// Names the setting for the host alone, without a port, which is how a policy learned on the TLS
// port also applies to an address that names the plain one.
const QString policyName = QStringLiteral("StsPolicy.localhost");

// Reads the raw setting instead of asking TransportSecurity, so a test can tell a policy that was
// erased from one that is still stored but no longer honoured. An empty string means that nothing
// is stored.
QString storedPolicy()
{
    return Settings.ReadSetting(Options::section, policyName, QString());
}

// Writes a policy as if an earlier connection had left it. The duration is fixed at 60 and has no
// bearing on the expiry: secondsFromNow = -1 gives a policy that ran out a second ago, 10 one that
// is about to.
void storePolicy(quint16 port, qint64 secondsFromNow)
{
    Settings.WriteSetting(
        Options::section, policyName,
        QStringLiteral("port=%1 duration=60 expires=%2")
            .arg(port)
            .arg(QDateTime::currentDateTimeUtc().addSecs(secondsFromNow).toString(Qt::ISODate)));
}

// The port is text because it may carry a prefix: "+6697" asks for TLS outright, "6697" for a
// plain connection that a policy may redirect.
void connectWindow(TForm2* window, const QString& port)
{
    window->ComboBox1->setEditText(QStringLiteral("localhost:") + port);
    window->SpeedButton1->click();
}

QStringList logLines(const TForm2* window)
{
    return window->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A loopback port that nothing listens on.
quint16 closedPort()
{
    // listen() without a port lets the system pick a free one. The probe closes when it goes out
    // of scope, after the return value has been read, so the number handed back is one that was
    // free a moment ago.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Short enough for several waits to pass within a test.
constexpr std::chrono::milliseconds firstReconnectWait{50};

// What the client sends on connecting, before any answer. NICK comes last, so a test that has
// waited for "NICK me" can compare the whole list without missing a line.
const QList<QByteArray> plainRegistration{"CAP LS 302", "USER anon anon gdsf :sgf gfdgfsd sdfg",
                                          "NICK me"};

} // namespace

// Strict transport security against scripted servers, one plain and one over TLS, both
// reached as "localhost".
class StsTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode is set before anything else, so that standard paths lead to test locations and not
    // to the user's own files. A skip or a failure here keeps all the test functions from running.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        certificates = std::make_unique<TestCertificates>();
        QVERIFY2(certificates->isValid(), qPrintable(certificates->errorString()));
        certificates->trustAuthority();
    }

    // Runs before each data row, not just each test function, so the connection indices and client
    // counts used below start from 0 every time.
    void init()
    {
        client = std::make_unique<ClientHarness>();
        // Only the first wait is named; the other members of the clock keep their defaults.
        client->window->session().keeper().setClock({.firstReconnectWait = firstReconnectWait});
        secure =
            std::make_unique<ScriptedServer>(certificates->serverConfiguration(Kind::Verified));
        QVERIFY(secure->isListening());
        // The nickname has to be "me", since the expected "NICK me" lines and the scripted replies
        // are written for it.
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("me"));
    }

    // The client is destroyed first, while the TLS server it may still be connected to exists.
    // This also runs after a failed test.
    void cleanup()
    {
        client.reset();
        secure.reset();
    }

    void cleanupTestCase() { certificates.reset(); }

    // CAP END goes out once the whole list is in; a server that knows no CAP, or that has
    // welcomed the client already, gets none.
    void capabilityNegotiation_data()
    {
        // The two lists go together by index: transcripts[i] is what feeds[i] alone brings about.
        QTest::addColumn<QList<QByteArray>>("feeds");
        QTest::addColumn<QList<Transcript>>("transcripts");
        QTest::newRow("one line, nothing known")
            << QList<QByteArray>{":srv CAP * LS :draft/example-unknown\r\n"}
            << QList<Transcript>{{"sent: CAP END"}};
        // The "*" after LS says that more lines follow, so the first feed must bring no answer.
        // The second has none and completes the list: multi-prefix is requested, sasl is not, and
        // CAP END waits for the ACK.
        QTest::newRow("several lines")
            << QList<QByteArray>{":srv CAP * LS * :multi-prefix\r\n", ":srv CAP * LS :sasl\r\n",
                                 ":srv CAP me ACK :multi-prefix\r\n"}
            << QList<Transcript>{{},
                                 {"sent: CAP REQ :multi-prefix"},
                                 {"log: --- Capabilities: multi-prefix", "sent: CAP END"}};
        // The 421 reply settles the negotiation, so the list that arrives afterwards is met with
        // silence: no request and no CAP END.
        QTest::newRow("unknown command")
            << QList<QByteArray>{":srv 421 me CAP :Unknown command\r\n", ":srv CAP * LS :late\r\n"}
            << QList<Transcript>{{"log: me CAP :Unknown command"}, {}};
        QTest::newRow("welcome first")
            << QList<QByteArray>{":srv 001 me :Welcome\r\n", ":srv CAP * LS :late\r\n"}
            << QList<Transcript>{{"log: me :Welcome"}, {}};
    }

    void capabilityNegotiation()
    {
        QFETCH(QList<QByteArray>, feeds);
        QFETCH(QList<Transcript>, transcripts);
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // Each transcript is taken before the next feed, so a line sent one step too early or too
        // late fails the row. A row needs as many transcripts as feeds, as the index is used for
        // both.
        for (qsizetype i = 0; i < feeds.size(); ++i) {
            QVERIFY(client->feed(feeds[i]));
            QCOMPARE(client->takeTranscript(), transcripts[i]);
        }
    }

    // "sts=port" over plain text: the plain connection is left at once, without CAP END, and
    // the client registers over TLS instead; nothing is kept for later.
    void upgradeFromPlain()
    {
        connectWindow(client->window, QString::number(client->server.port()));
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "CAP LS 302"));
        // The list is split over two lines, with the policy in the second, and a notice follows in
        // the same write. The client may thus already hold the notice when it decides to leave,
        // and must discard it.
        client->server.send(0, ":srv CAP * LS * :multi-prefix\r\n:srv CAP * LS :sts=port=" +
                                   QByteArray::number(secure->port()) +
                                   ",preload\r\n:srv NOTICE * :dropped\r\n");

        QVERIFY(secure->waitForConnection());
        QVERIFY(secure->waitForLine(0, "NICK me"));
        QCOMPARE(secure->receivedLines(0), plainRegistration);
        QVERIFY(client->server.waitForDisconnected(0));
        // Compared after the disconnect, when nothing more can arrive. The exact match shows that
        // neither a request for multi-prefix nor CAP END went out in plain text.
        QCOMPARE(client->server.receivedLines(0), plainRegistration);
        QVERIFY(client->window->session().Sockets1->isSecure());
        QVERIFY(logLines(client->window)
                    .contains(QStringLiteral("--- localhost asks for a secure connection: "
                                             "connecting again over TLS on port %1")
                                  .arg(secure->port())));
        QVERIFY(!client->window->Memo1->toPlainText().contains(QLatin1String("dropped")));
        // An offered port leads to the upgrade but is not stored. It takes a duration announced
        // over TLS to leave a policy behind.
        QCOMPARE(storedPolicy(), QString());
    }

    // A policy offered anew after the list counts as one in it: over plain text the client
    // leaves for TLS at once, and rejoins its channels there.
    void upgradeOfferedAnew()
    {
        connectWindow(client->window, QString::number(client->server.port()));
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "NICK me"));
        // The registration is completed first, with cap-notify acknowledged, so that the later CAP
        // NEW reaches a client that is fully online.
        client->server.send(0, ":srv CAP * LS :cap-notify\r\n");
        QVERIFY(client->server.waitForLine(0, "CAP REQ :cap-notify"));
        client->server.send(0, ":srv CAP me ACK :cap-notify\r\n");
        QVERIFY(client->server.waitForLine(0, "CAP END"));
        // The 353 and 366 replies put the client in #c before the policy is offered, which gives
        // it a channel to carry over to the new connection.
        client->server.send(0, ":srv 001 me :Welcome\r\n:srv 353 me = #c :me\r\n"
                               ":srv 366 me #c :End\r\n:srv CAP me NEW :sts=port=" +
                                   QByteArray::number(secure->port()) + "\r\n");

        QVERIFY(secure->waitForConnection());
        QVERIFY(secure->waitForLine(0, "NICK me"));
        QCOMPARE(secure->receivedLines(0), plainRegistration);
        QVERIFY(client->server.waitForDisconnected(0));
        QVERIFY(client->window->session().Sockets1->isSecure());
        // The TLS server offers an empty list and welcomes the client. The client then sends PING
        // :rejoin, the script answers with the same token, and JOIN #c is awaited last.
        secure->send(0, ":srv CAP * LS :\r\n:srv 001 me :Welcome\r\n");
        QVERIFY(secure->waitForLine(0, "PING :rejoin"));
        secure->send(0, ":srv PONG srv :rejoin\r\n");
        QVERIFY(secure->waitForLine(0, "JOIN #c"));
    }

    // What a TLS connection announces decides whether the next plain connection to the host is
    // made over TLS instead, before anything is sent.
    void policyFromTlsConnection_data()
    {
        QTest::addColumn<QByteArray>("advertised");
        QTest::addColumn<bool>("storedBefore");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a duration is kept") << QByteArray("sts=duration=300") << false << true;
        // Tells two things apart: the port=1 sent over TLS must not replace the port in use, and
        // the policy stored with 10 s left must be renewed to about 300 s.
        QTest::newRow("seen again, it runs from now")
            << QByteArray("draft/example-unknown sts=port=1,duration=300") << true << true;
        QTest::newRow("duration 0 removes it") << QByteArray("sts=duration=0") << true << false;
        QTest::newRow("a port alone counts only over plain text")
            << QByteArray("sts=port=1") << false << false;
        QTest::newRow("no sts") << QByteArray("draft/example-unknown") << false << false;
    }

    void policyFromTlsConnection()
    {
        QFETCH(QByteArray, advertised);
        QFETCH(bool, storedBefore);
        QFETCH(bool, kept);
        if (storedBefore)
            storePolicy(secure->port(), 10);
        connectWindow(client->window, QStringLiteral("+%1").arg(secure->port()));
        QVERIFY(secure->waitForConnection());
        QVERIFY(secure->waitForLine(0, "CAP LS 302"));
        secure->send(0, ":srv CAP * LS :" + advertised + "\r\n");
        // CAP END shows that the client has dealt with the list, so the stored policy can be read
        // without a further wait.
        QVERIFY(secure->waitForLine(0, "CAP END"));

        if (kept) {
            const std::optional<TransportSecurity::Policy> policy =
                TransportSecurity::policy("localhost");
            QVERIFY(policy);
            // The port kept is the one the TLS connection was made to, even in the row that
            // advertises port=1.
            QCOMPARE(policy->port, int(secure->port()));
            QCOMPARE(policy->durationSeconds, 300);
            // A margin of 50 s allows for a slow run, yet the policy stored beforehand, with 10 s
            // left, could not pass.
            QVERIFY(policy->expires > QDateTime::currentDateTimeUtc().addSecs(250));
        } else {
            QCOMPARE(storedPolicy(), QString());
        }

        // The second connection names the plain port. With a policy it must turn up at the TLS
        // server as client 1, since the ended connection still counts as client 0; without one the
        // TLS server's count stays at 1.
        client->window->SpeedButton2->click();
        connectWindow(client->window, QString::number(client->server.port()));
        if (kept) {
            QVERIFY(secure->waitForConnection());
            QVERIFY(secure->waitForLine(1, "CAP LS 302"));
            QCOMPARE(client->server.clientCount(), 0);
            QVERIFY(logLines(client->window)
                        .contains(QStringLiteral("--- localhost accepts secure connections only: "
                                                 "connecting over TLS on port %1")
                                      .arg(secure->port())));
        } else {
            QVERIFY(client->server.waitForConnection());
            QVERIFY(client->server.waitForLine(0, "CAP LS 302"));
            QCOMPARE(secure->clientCount(), 1);
        }
    }

    // A policy lasts as long as the log says: a duration beyond 100 years is kept, and said, as
    // 100 years, and still holds when the connection that announced it has ended.
    void policyDurationIsKeptAsSaid_data()
    {
        // A year is 365 days, or 31,536,000 s. A hundred of them make 3,153,600,000 s, more than a
        // 32-bit int holds, hence qint64 here and in the column.
        constexpr qint64 year = 365 * 24 * 3600;
        QTest::addColumn<QByteArray>("duration");
        QTest::addColumn<qint64>("kept"); // -1 for no policy
        QTest::newRow("1 s") << QByteArray("1") << qint64(1);
        QTest::newRow("one year") << QByteArray::number(year) << year;
        QTest::newRow("100 years") << QByteArray::number(100 * year) << 100 * year;
        QTest::newRow("100 years and 1 s: 100 years")
            << QByteArray::number(100 * year + 1) << 100 * year;
        // Added to the current time unchecked, a value this large would overflow; it has to be
        // capped before an expiry is worked out.
        QTest::newRow("INT64_MAX: 100 years")
            << QByteArray::number(std::numeric_limits<qint64>::max()) << 100 * year;
        QTest::newRow("not a number: none") << QByteArray("forever") << qint64(-1);
    }

    void policyDurationIsKeptAsSaid()
    {
        QFETCH(QByteArray, duration);
        QFETCH(qint64, kept);
        connectWindow(client->window, QStringLiteral("+%1").arg(secure->port()));
        QVERIFY(secure->waitForConnection());
        QVERIFY(secure->waitForLine(0, "CAP LS 302"));
        secure->send(0, ":srv CAP * LS :sts=duration=" + duration + "\r\n");
        QVERIFY(secure->waitForLine(0, "CAP END"));
        // The policy's time runs from the end of the connection.
        client->window->SpeedButton2->click();

        const QStringList said =
            logLines(client->window).filter(QStringLiteral("accepts secure connections only"));
        const std::optional<TransportSecurity::Policy> policy =
            TransportSecurity::policy("localhost");
        if (kept < 0) {
            QCOMPARE(said, QStringList());
            QVERIFY(!policy);
            return;
        }
        // Comparing the whole filtered list also checks that the line is logged exactly once, and
        // that it gives the capped number and not the one the server sent.
        QCOMPARE(said, QStringList{QStringLiteral("--- localhost accepts secure connections only, "
                                                  "for %1 s from now on")
                                       .arg(kept)});
        // One of 1 s may have run out already: its expiry is kept to the whole second.
        if (kept == 1 && !policy)
            return;
        QVERIFY(policy);
        QCOMPARE(policy->durationSeconds, kept);
        // The clock is read after the policy was stored, so now plus the duration can be no
        // earlier than the expiry, however slow the run.
        QVERIFY(policy->expires <= QDateTime::currentDateTimeUtc().addSecs(kept));
        // The others hold the next connection to TLS.
        if (kept == 1)
            return;
        // The lower bound leaves a minute for the time the test itself takes, which is little
        // beside the year or more of these rows.
        QVERIFY(policy->expires > QDateTime::currentDateTimeUtc().addSecs(kept - 60));
        connectWindow(client->window, QString::number(client->server.port()));
        QVERIFY(secure->waitForConnection());
        QVERIFY(secure->waitForLine(1, "CAP LS 302"));
        QCOMPARE(client->server.clientCount(), 0);
    }

    // The connection goes through in plain text, and the raw setting is gone afterwards: an
    // expired policy is erased when it is met, not just passed over.
    void expiredPolicyIsForgotten()
    {
        storePolicy(secure->port(), -1);
        connectWindow(client->window, QString::number(client->server.port()));
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "CAP LS 302"));
        QCOMPARE(secure->clientCount(), 0);
        QCOMPARE(storedPolicy(), QString());
    }

    // Under a policy a failed secure connection never falls back to plain text, and no one is
    // offered to trust a certificate; it is tried again only when the option says so.
    void noPlainFallback_data()
    {
        // "why" has to be the entire reason shown in brackets, because the log lines are counted
        // by full equality, not by a part of them.
        QTest::addColumn<bool>("refusedPort");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<QString>("why");
        QTest::newRow("port refused") << true << false << "Connection refused";
        QTest::newRow("port refused, reconnecting") << true << true << "Connection refused";
        QTest::newRow("certificate refused, no exception offered")
            << false << false << "self-signed";
    }

    void noPlainFallback()
    {
        QFETCH(bool, refusedPort);
        QFETCH(bool, reconnect);
        QFETCH(QString, why);
        Options::store({{Options::Id::Reconnect, reconnect ? 1 : 0}});
        ScriptedServer selfSigned(certificates->serverConfiguration(Kind::SelfSigned));
        const quint16 port = refusedPort ? closedPort() : selfSigned.port();
        // The policy points at a port where TLS must fail, while the address typed below names a
        // plain server that would accept. A fallback would therefore show up as a client there.
        storePolicy(port, 60);
        connectWindow(client->window, QString::number(client->server.port()));

        const QString failure =
            QStringLiteral(
                "--- Secure connection to localhost:%1 failed (%2); localhost accepts secure "
                "connections only, so no plain connection is tried")
                .arg(port)
                .arg(why);
        // Three equal lines prove that retries go on after the first. The test accepts more than
        // that, since another attempt may be logged between two polls.
        const int attempts = reconnect ? 3 : 1;
        QTRY_VERIFY(logLines(client->window).count(failure) >= attempts);
        if (!reconnect) {
            // Several backoff periods pass without another attempt.
            QTest::qWait(int(8 * firstReconnectWait.count()));
            QCOMPARE(logLines(client->window).count(failure), 1);
            QVERIFY(!client->window->session().keeper().waiting());
        }
        // Ends the retries, if there are any, before the final checks.
        client->window->SpeedButton2->click();
        QCOMPARE(client->server.clientCount(), 0);
        QVERIFY(client->dialogs.asked.isEmpty());
    }

    // With the option off a stored policy is not followed, nor one the server offers.
    void strictTransportOff()
    {
        Options::store({{Options::Id::StrictTransport, 0}});
        storePolicy(secure->port(), 60);
        connectWindow(client->window, QString::number(client->server.port()));
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "NICK me"));
        QVERIFY(
            client->feed(":srv CAP * LS :sts=port=" + QByteArray::number(secure->port()) + "\r\n"));
        // The exact list rules out both an early departure and a request for the policy. Its last
        // line answers the harness's own synchronising and is no part of the negotiation.
        QCOMPARE(client->server.receivedLines(0),
                 plainRegistration + QList<QByteArray>({"CAP END", "PONG :harness-sync-1"}));
        QCOMPARE(secure->clientCount(), 0);
    }

    // Saving the options page leaves the trusted certificates and the policies alone.
    void optionsPageKeepsTrustAndPolicies()
    {
        storePolicy(secure->port(), 60);
        TransportSecurity::trustCertificate("localhost", "6697", "AB:CD");
        // Kept as raw text, so even a policy rewritten with a new expiry would count as changed.
        const QString policy = storedPolicy();
        Tsetup dialog;
        dialog.show();
        dialog.close();
        QCOMPARE(storedPolicy(), policy);
        QCOMPARE(TransportSecurity::trustedCertificate("localhost", "6697"),
                 QStringLiteral("AB:CD"));
    }

    void stsValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        // The two absent values differ because duration=0 has a meaning of its own, the removal of
        // a policy, and must not be confused with a missing duration. For a port, 0 can stand for
        // none.
        QTest::addColumn<int>("port");        // 0 for none
        QTest::addColumn<qint64>("duration"); // -1 for none
        QTest::newRow("port") << QByteArray("port=6697") << 6697 << qint64(-1);
        QTest::newRow("duration and preload")
            << QByteArray("duration=300,preload") << 0 << qint64(300);
        QTest::newRow("both, unknown keys ignored")
            << QByteArray("x=1,port=7000,duration=0") << 7000 << qint64(0);
        // 70000 is above 65535, the highest port, so the value counts as absent instead of being
        // cut down to 16 bits.
        QTest::newRow("port out of range") << QByteArray("port=70000") << 0 << qint64(-1);
        QTest::newRow("not numbers") << QByteArray("port=ircs,duration=long") << 0 << qint64(-1);
        QTest::newRow("empty") << QByteArray() << 0 << qint64(-1);
    }

    void stsValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, port);
        QFETCH(qint64, duration);
        const StsValue parsed = parseSts(value);
        QCOMPARE(parsed.port.value_or(0), port);
        QCOMPARE(parsed.durationSeconds.value_or(-1), duration);
    }

private:
    // Made in initTestCase() and used by each init(), so it outlives the other two. All three stay
    // null when the run is skipped for lack of TLS.
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<ClientHarness> client;
    std::unique_ptr<ScriptedServer> secure;
};

// The tests need a full application object, since they work with widgets. The include after it
// supplies the meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(StsTest)
#include "tst_sts.moc"
