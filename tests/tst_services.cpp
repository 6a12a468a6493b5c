#include "RawIrcClient.h"
#include "ServicesNetwork.h"

#include <QTest>

namespace {

constexpr int replyTimeoutMs = 10000;

// The numeric of a reply, or the command of any other line.
QByteArray commandOf(const QByteArray& line)
{
    return RawIrcClient::commandOf(line);
}

} // namespace

// The services network that account logins are tested against, driven by a raw client.
class ServicesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!ServicesNetwork::available())
            QFAIL("inspircd or atheme-services is not installed");
        QVERIFY2(network.start(), qPrintable(network.errorString()));
        QVERIFY2(network.registerAccount(QStringLiteral("alice"), QStringLiteral("s3cret-pass")),
                 qPrintable(network.errorString()));
    }

    void anAccountRegistersOnce()
    {
        QVERIFY2(network.registerAccount(QStringLiteral("bob"), QStringLiteral("hunter22")),
                 qPrintable(network.errorString()));
        QVERIFY(!network.registerAccount(QStringLiteral("bob"), QStringLiteral("hunter22")));
        QVERIFY2(network.errorString().contains(QStringLiteral("already registered")),
                 qPrintable(network.errorString()));
    }

    // C: CAP LS 302, NICK, USER; S: CAP * LS :... sasl=PLAIN; C: CAP REQ :sasl; S: CAP * ACK :sasl
    // C: AUTHENTICATE PLAIN; S: AUTHENTICATE :+; C: AUTHENTICATE base64(authzid NUL authcid NUL
    // password); S: 903 or 904; C: CAP END; S: 001 either way.
    void plainLogin_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("outcome");
        QTest::newRow("right password")
            << QByteArray("alice") << QByteArray("s3cret-pass") << QByteArray("903");
        QTest::newRow("wrong password")
            << QByteArray("alice") << QByteArray("s3cret") << QByteArray("904");
        QTest::newRow("unknown account")
            << QByteArray("zed") << QByteArray("s3cret-pass") << QByteArray("904");
    }
    void plainLogin()
    {
        QFETCH(QByteArray, account);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, outcome);

        RawIrcClient client(network.port());
        client.send("CAP LS 302");
        client.registerAs("carol");
        const QByteArray offered = client.waitFor({"CAP"}, replyTimeoutMs);
        QVERIFY2(offered.contains("sasl=PLAIN"), offered.constData());
        client.send("CAP REQ :sasl");
        const QByteArray acknowledged = client.waitFor({"CAP"}, replyTimeoutMs);
        QVERIFY2(acknowledged.contains(" ACK :sasl"), acknowledged.constData());

        client.send("AUTHENTICATE PLAIN");
        QCOMPARE(client.waitFor({"AUTHENTICATE"}, replyTimeoutMs), QByteArray("AUTHENTICATE :+"));
        client.send("AUTHENTICATE " + ('\0' + account + '\0' + password).toBase64());
        const QByteArray result = client.waitFor({"903", "904"}, replyTimeoutMs);
        QCOMPARE(commandOf(result), outcome);

        client.send("CAP END");
        QVERIFY(client.waitFor({"001"}, replyTimeoutMs)
                    .startsWith(':' + network.serverName().toUtf8() + " 001 carol "));
    }

private:
    ServicesNetwork network;
};

QTEST_MAIN(ServicesTest)
#include "tst_services.moc"
