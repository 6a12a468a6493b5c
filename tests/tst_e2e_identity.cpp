#include "ClientHarness.h"
#include "IrcPeer.h"
#include "IrcServerProcess.h"
#include "RealServerFixture.h"

#include "connection/TForm2.h"
#include "settings/Identities.h"
#include "settings/Settings.h"
#include "shell/TForm1.h"

#include <QTest>

namespace {

constexpr int registrationTimeoutMs = RealServerFixture::registrationTimeoutMs;

Identities::Identity identityOf(const QString& host, const QStringList& values)
{
    Identities::Identity identity{host, {}};
    for (size_t index = 0; index < Identities::fieldCount; ++index)
        identity.values[index] = values.value(qsizetype(index));
    return identity;
}

// The server's answer to the peer's WHOIS: the nickname is on the server with that user name
// (with the "~" of a user name no ident lookup confirmed).
bool whoisShows(IrcPeer& peer, const QByteArray& nickname, const QString& userName)
{
    peer.send("WHOIS " + nickname);
    const QString pattern = QStringLiteral(R"(:\S+ 311 \S+ %1 ~?%2 \S+ \* :.*)")
                                .arg(QString::fromUtf8(nickname), userName);
    return QTest::qWaitFor([&] { return peer.hasReceivedMatching(pattern); },
                           registrationTimeoutMs);
}

} // namespace

// Each host's own identity, against real servers: two server windows registered at once, each
// with the nickname and user name of its host, and the nickname sequence of a host whose first
// nicknames other users hold.
class E2eIdentityTest : public QObject {
    Q_OBJECT

private slots:
    // "127.0.0.1" and "localhost" are two hosts to the settings, though both name loopback.
    void twoHostsRegisterWithTheirOwnIdentities_data() { IrcServerProcess::addKindRows(); }
    void twoHostsRegisterWithTheirOwnIdentities()
    {
        RealServerFixture world;
        if (!world.start())
            return;
        IrcServerProcess other(IrcServerProcess::rowKind());
        if (!other.startForTest())
            return;
        Identities::store(identityOf(QStringLiteral("127.0.0.1"),
                                     {"alpha", "", "", "alphauser", "alpha@example.org"}));
        Identities::store(identityOf(QStringLiteral("localhost"), {"beta", "", "", "betauser"}));

        TForm2* first = world.client.window;
        TForm2* second = world.client.frame->SpeedButton1Click();
        ClientHarness::connectTo(first, QStringLiteral("127.0.0.1"), world.server.port());
        ClientHarness::connectTo(second, QStringLiteral("localhost"), other.port());
        if (!world.waitForWelcome(first, QStringLiteral("alpha")) ||
            !world.waitForWelcome(second, QStringLiteral("beta")))
            return;
        QCOMPARE(first->session().CurrentNick, QByteArray("alpha"));
        QCOMPARE(second->session().CurrentNick, QByteArray("beta"));

        IrcPeer* onFirst = world.addPeer("peer");
        if (!onFirst)
            return;
        IrcPeer onSecond(other.port(), "peer");
        QVERIFY(QTest::qWaitFor([&] { return onSecond.hasReceivedCommand("001"); },
                                registrationTimeoutMs));
        QVERIFY(whoisShows(*onFirst, "alpha", QStringLiteral("alphauser")));
        QVERIFY(whoisShows(onSecond, "beta", QStringLiteral("betauser")));
        // Neither window took the set-up's nickname, nor the other host's.
        QVERIFY(!ClientHarness::logHas(first, QStringLiteral("vesk :Welcome")));
        QVERIFY(!ClientHarness::logHas(second, QStringLiteral("vesk :Welcome")));
    }

    // The host's first two nicknames are held by other users: its third is taken, and the
    // set-up's second is never tried.
    void nicknameSequenceUsesTheHostsAlternatives_data() { IrcServerProcess::addKindRows(); }
    void nicknameSequenceUsesTheHostsAlternatives()
    {
        RealServerFixture world;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                              QStringLiteral("vesk2"));
        Identities::store(
            identityOf(QStringLiteral("127.0.0.1"), {"alpha", "alpha2", "alpha3", "alphauser"}));
        IrcPeer* holder = world.addPeer("alpha");
        if (!holder || !world.addPeer("alpha2") ||
            !world.start(RealServerFixture::Route::ThroughRelay))
            return;
        if (!world.registerClient(nullptr, QStringLiteral("alpha3")))
            return;
        QList<QByteArray> nicknames;
        for (const QByteArray& line : world.relay->fromClient(0)) {
            if (line.startsWith("NICK "))
                nicknames.append(line);
        }
        QCOMPARE(nicknames, (QList<QByteArray>{"NICK alpha", "NICK alpha2", "NICK alpha3"}));
        QCOMPARE(world.client.window->session().CurrentNick, QByteArray("alpha3"));
        QVERIFY(world.client.dialogs.asked.isEmpty());
        QVERIFY(whoisShows(*holder, "alpha3", QStringLiteral("alphauser")));
    }
};

QTEST_MAIN(E2eIdentityTest)
#include "tst_e2e_identity.moc"
