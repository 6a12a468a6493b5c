#include "ClientHarness.h"
#include "KeyringCalls.h"
#include "SecretService.h"
#include "Socks5Proxy.h"

#include "connection/TForm2.h"
#include "platform/Keyring.h"
#include "settings/ProxySettings.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

namespace {

constexpr int timeoutMs = 10000;
const QString proxiedName = QStringLiteral("irc.proxy.test"); // known to the proxy only
const QString right = QStringLiteral("kept-proxy-pass-1312");
const QString wrong = QStringLiteral("stale-proxy-pass-2024");

int passwordPrompts(const DialogScript& dialogs)
{
    int prompts = 0;
    for (const Dialogs::Request& request : dialogs.asked)
        prompts += request.kind == Dialogs::Kind::Password ? 1 : 0;
    return prompts;
}

void connectWindow(TForm2* window, quint16 port)
{
    window->ComboBox1->setEditText(QStringLiteral("%1:%2").arg(proxiedName).arg(port));
    window->SpeedButton1->click();
}

// A scripted server that only a SOCKS5 proxy wanting alice's password reaches, and the client
// set to connect through that proxy.
struct BehindTheProxy {
    BehindTheProxy()
    {
        proxy.mapName(proxiedName, QHostAddress::LocalHost);
        proxy.requireLogin("alice", right.toUtf8());
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        ProxySettings::store({ProxySettings::Kind::Socks5, QStringLiteral("127.0.0.1"),
                              proxy.port(), QStringLiteral("alice")});
    }

    ScriptedServer server;
    Socks5Proxy proxy;
    ClientHarness client;
};

} // namespace

// The proxy's password in gnome-keyring's Secret Service, on a session bus of the test's own.
class ProxyKeyringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
    }

    // Asked for once and kept in the keyring; a kept one the proxy refuses is removed from it,
    // and the next connection asks.
    void passwordIsKeptInTheKeyring_data()
    {
        QTest::addColumn<QString>("keptBefore");
        QTest::addColumn<int>("promptsAtTheEnd");
        QTest::newRow("nothing kept") << QString() << 1;
        QTest::newRow("a refused one kept") << wrong << 1;
    }

    void passwordIsKeptInTheKeyring()
    {
        QFETCH(QString, keptBefore);
        QFETCH(int, promptsAtTheEnd);
        const QString key = Keyring::proxyKey(QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
        QVERIFY(KeyringCalls::remove(key));
        if (!keptBefore.isEmpty())
            QCOMPARE(KeyringCalls::store(key, keptBefore)->outcome, Keyring::Outcome::Done);
        BehindTheProxy world;
        auto& [server, proxy, client] = world;
        client.dialogs.queue({true, right});

        connectWindow(client.window, server.port());
        if (!keptBefore.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!client.window->SpeedButton2->isEnabled(), timeoutMs);
            QCOMPARE(passwordPrompts(client.dialogs), 0);
            QTRY_COMPARE(KeyringCalls::load(key)->result.outcome, Keyring::Outcome::NotFound);
            connectWindow(client.window, server.port());
        }
        QVERIFY(server.waitForConnection(timeoutMs));
        QVERIFY(server.waitForLine(0, "NICK vesk"));
        QTRY_COMPARE(KeyringCalls::load(key)->password, std::optional(right));

        // The next connection finds it there.
        client.window->SpeedButton2->click();
        connectWindow(client.window, server.port());
        QVERIFY(server.waitForConnection(timeoutMs));
        QVERIFY(server.waitForLine(1, "NICK vesk"));
        QCOMPARE(passwordPrompts(client.dialogs), promptsAtTheEnd);

        const QString shown =
            client.window->Memo1->toPlainText() + client.takeTranscript().join(QLatin1Char('\n'));
        for (const QString& password : {right, wrong})
            QVERIFY(!shown.contains(password));
    }

    // A password typed at the prompt goes into the keyring only once the proxy let the
    // connection through: neither one the proxy refused nor one given for a connection the
    // proxy could not make is there, and the next connection asks again.
    void typedPasswordIsKeptOnceThrough_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("serverReached");
        QTest::newRow("refused by the proxy") << wrong << true;
        QTest::newRow("taken, but the server is not reached") << right << false;
    }

    void typedPasswordIsKeptOnceThrough()
    {
        QFETCH(QString, typed);
        QFETCH(bool, serverReached);
        const QString key = Keyring::proxyKey(QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
        QCOMPARE(KeyringCalls::remove(key)->outcome, Keyring::Outcome::Done);
        BehindTheProxy world;
        auto& [server, proxy, client] = world;
        if (!serverReached)
            proxy.refuseConnectsWith(0x05);
        client.dialogs.queue({true, typed});

        connectWindow(client.window, server.port());
        QTRY_VERIFY_WITH_TIMEOUT(client.window->SpeedButton1->isEnabled(), timeoutMs);
        QCOMPARE(server.clientCount(), 0);
        QCOMPARE(KeyringCalls::load(key)->result.outcome, Keyring::Outcome::NotFound);

        proxy.refuseConnectsWith(0);
        client.dialogs.queue({true, right});
        connectWindow(client.window, server.port());
        QVERIFY(server.waitForConnection(timeoutMs));
        QCOMPARE(passwordPrompts(client.dialogs), 2);
        QTRY_COMPARE(KeyringCalls::load(key)->password, std::optional(right));
    }

private:
    SessionBus bus;
    SecretService secrets{bus};
};

QTEST_MAIN(ProxyKeyringTest)
#include "tst_proxy_keyring.moc"
