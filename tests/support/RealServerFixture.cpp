/*
 * Drives a client window, a real server, an optional relay and extra peers through the steps of an
 * end-to-end test. The steps build on each other: connect and addPeer start the server if need be,
 * registerClient connects and waits for the welcome, and joinWithPeer combines them all. The waits
 * go through qWaitFor, so the client and the relay keep running meanwhile. A failed step records
 * the failure and returns false or null, which the caller must check, because qFail does not leave
 * the test function.
 */
#include "RealServerFixture.h"

#include "channels/TForm4.h"
#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/TSockets.h"
#include "settings/Settings.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>

RealServerFixture::RealServerFixture(IrcServerProcess::Options options)
    : RealServerFixture(IrcServerProcess::rowKind(), std::move(options))
{
}

RealServerFixture::RealServerFixture(IrcServerProcess::Kind kind, IrcServerProcess::Options options)
    : server(kind, std::move(options))
{
    // The default nickname of waitForWelcome and the "@vesk" that joinWithPeer expects both rely
    // on this setting.
    Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), QStringLiteral("vesk"));
}

RealServerFixture::~RealServerFixture()
{
    // The members are still alive in the destructor's body, so the relay's record, the server's
    // output and the window can still be read. The window may be gone already, and then its log is
    // left empty.
    if (QTest::currentTestFailed()) {
        qInfo().noquote() << traffic() << "\nServer log:\n"
                          << server.output().right(3000) << "\nVesk's log:\n"
                          << (client.window ? client.window->Memo1->toPlainText().right(3000)
                                            : QString());
    }
}

bool RealServerFixture::start(Route route)
{
    // The server gets one attempt. A failure is remembered, so that later steps return at once
    // instead of trying again.
    if (state == State::NotStarted)
        state = server.startForTest() ? State::Running : State::Failed;
    if (state != State::Running)
        return false;
    // A relay can be added while the server already runs, and it then stays: a later start() with
    // the direct route does not take it away.
    if (route == Route::ThroughRelay && !relay) {
        relay = std::make_unique<LineRelay>(QHostAddress::LocalHost, server.port());
        if (!relay->isListening()) {
            QTest::qFail("The relay does not listen", __FILE__, __LINE__);
            state = State::Failed;
            return false;
        }
    }
    return true;
}

QString RealServerFixture::address() const
{
    // Names the relay's port when there is one, since that is the port the client is given.
    return QStringLiteral("%1:%2").arg(server.host()).arg(relay ? relay->port() : server.port());
}

bool RealServerFixture::connect(TForm2* window)
{
    if (!start())
        return false;
    window = window ? window : client.window.data();
    // Set before connecting, so that the shortened times hold for this connection from its
    // beginning.
    window->session().keeper().setClock(clock);
    ClientHarness::connectTo(window, server.host(), relay ? relay->port() : server.port());
    // Each call uses up one connection of the relay's count. If the client has reconnected by
    // itself and nobody waited for that, the earlier connection is taken for this one.
    if (!relay || relay->waitForConnection(registrationTimeoutMs))
        return true;
    QTest::qFail("The client did not connect to the relay", __FILE__, __LINE__);
    return false;
}

bool RealServerFixture::waitForWelcome(TForm2* window, const QString& nick)
{
    window = window ? window : client.window.data();
    return waitFor(
        [&] { return ClientHarness::logHas(window, nick + QStringLiteral(" :Welcome")); },
        [&] { return QStringLiteral("The server did not welcome %1").arg(nick); });
}

bool RealServerFixture::registerClient(TForm2* window, const QString& nick)
{
    return connect(window) && waitForWelcome(window, nick);
}

IrcPeer* RealServerFixture::addPeer(const QByteArray& nick)
{
    if (!start())
        return nullptr;
    // Peers connect to the server directly, past the relay, so the relay's connection numbers
    // count the client's connections alone. The fixture owns the peer, and the returned pointer
    // stays valid as more are added.
    IrcPeer* peer = peers.emplace_back(std::make_unique<IrcPeer>(server.port(), nick)).get();
    if (!waitFor([peer] { return peer->hasReceivedCommand("001"); },
                 [&] {
                     return QStringLiteral("The server did not welcome the peer %1")
                         .arg(QString::fromUtf8(nick));
                 }))
        return nullptr;
    return peer;
}

QPointer<TForm4> RealServerFixture::join(const QString& channel, TForm2* window)
{
    window = window ? window : client.window.data();
    ClientHarness::type(window->Edit1, QStringLiteral("/join ") + channel);
    if (!waitFor([&] { return ClientHarness::channelOf(window, channel) != nullptr; },
                 [&] { return QStringLiteral("No window opened for %1").arg(channel); }))
        return nullptr;
    return ClientHarness::channelOf(window, channel);
}

RealServerFixture::Joined RealServerFixture::joinWithPeer(const QString& channelName)
{
    // The order matters: the client has to join first, as the server makes the first user in a new
    // channel its operator, which gives the "@" in "@vesk". The peer's JOIN is sent only after the
    // client's channel window has opened.
    IrcPeer* peer = addPeer("peer");
    if (!peer || !registerClient())
        return {};
    const QPointer<TForm4> channel = join(channelName);
    if (!channel)
        return {};
    peer->send("JOIN " + channelName.toUtf8());
    const QStringList both{QStringLiteral("@vesk"), QStringLiteral("peer")};
    // The whole list is compared, order included, so a further nickname or a missing "@" keeps
    // this waiting until it fails.
    if (!waitFor([&] { return ClientHarness::nicksOf(channel) == both; },
                 [&] {
                     return QStringLiteral("The nicknames in %1 are not %2 but %3")
                         .arg(channelName, both.join(QLatin1Char(' ')),
                              ClientHarness::nicksOf(channel).join(QLatin1Char(' ')));
                 }))
        return {};
    return {channel, peer};
}

bool RealServerFixture::stillConnected(const TForm2* window, int connection) const
{
    // Without a relay this is false, even if the client is connected.
    return window->session().Sockets1->isOpen() && relay && relay->isConnected(connection) &&
           !window->SpeedButton1->isEnabled();
}

void RealServerFixture::shortenBackoff(std::chrono::milliseconds base)
{
    // The clock is kept for windows connected later and also handed to the harness's window now,
    // as that one may be connected already.
    clock.firstReconnectWait = base;
    client.window->session().keeper().setClock(clock);
}

void RealServerFixture::shortenLagCheck(std::chrono::milliseconds unit)
{
    clock.lagSecond = unit;
    client.window->session().keeper().setClock(clock);
}

bool RealServerFixture::waitFor(const std::function<bool()>& condition,
                                const std::function<QString()>& failure)
{
    if (QTest::qWaitFor(condition, registrationTimeoutMs))
        return true;
    // The text is built only now, so it can tell the state at the time of failure, such as the
    // nicknames that were listed instead.
    QTest::qFail(qPrintable(failure()), __FILE__, __LINE__);
    return false;
}

// The end of what passed through the relay, to tell why a connection went down.
QString RealServerFixture::traffic() const
{
    QString text;
    // Without a relay the loop does not run and the text stays empty.
    for (int connection = 0; relay && connection < relay->connectionCount(); ++connection) {
        for (const auto& [direction, lines] :
             {std::pair{"sent", relay->fromClient(connection)},
              std::pair{"received", relay->toClient(connection)}}) {
            text += QStringLiteral("\nConnection %1 %2, last lines:\n")
                        .arg(connection)
                        .arg(QLatin1String(direction));
            // The last eight lines: of 20 the slice starts at 12, and of 3 the max keeps it at 0,
            // so that all are shown.
            for (const QByteArray& line : lines.mid(std::max<qsizetype>(0, lines.size() - 8)))
                text += QString::fromUtf8(line) + QLatin1Char('\n');
        }
    }
    return text;
}
