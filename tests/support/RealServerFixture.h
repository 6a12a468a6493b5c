#pragma once

#include "ClientHarness.h"
#include "IrcPeer.h"
#include "IrcServerProcess.h"
#include "LineRelay.h"
#include "connection/ConnectionKeeper.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The client as a user runs it beside a real server from the system's packages, for the
// end-to-end tests: the server (of the running row's "kind" column unless one is given), the
// client harness with vesk as its first nickname, on request a relay that records the lines of
// each connection, and peers, other users on the server. The server starts with the first step
// that needs it.
//
// Each step returns false or null when it did not get there, having skipped the test (the server
// is not installed) or failed it, saying what it waited for; the test then returns. When the
// test has failed, the fixture shows at its end what the relay passed last, the server's log and
// Vesk's.
//
//     RealServerFixture world;
//     const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#c"));
//     if (!channel)
//         return;
//     peer->send("PRIVMSG #c :hi");
//     QTRY_VERIFY(ClientHarness::linesOf(channel).contains(QStringLiteral("black: <peer> hi")));
class RealServerFixture {
public:
    static constexpr int registrationTimeoutMs = 10000;

    enum class Route { Direct, ThroughRelay };

    explicit RealServerFixture(IrcServerProcess::Options options = {});
    RealServerFixture(IrcServerProcess::Kind kind, IrcServerProcess::Options options);
    ~RealServerFixture();
    RealServerFixture(const RealServerFixture&) = delete;
    RealServerFixture& operator=(const RealServerFixture&) = delete;

    // Starts the server, once; through the relay, the connections made from then on pass
    // through it.
    bool start(Route route = Route::Direct);
    // Where the client connects, as its log names it: "127.0.0.1:6667".
    QString address() const;

    // Points the server window (the harness's first unless given) at the server and presses its
    // connect button; through the relay, waits for the connection to reach it.
    bool connect(TForm2* window = nullptr);
    // Until the server has welcomed the window's connection under the nickname.
    bool waitForWelcome(TForm2* window = nullptr, const QString& nick = QStringLiteral("vesk"));
    // Both.
    bool registerClient(TForm2* window = nullptr, const QString& nick = QStringLiteral("vesk"));

    // Another user on the server, once it is registered.
    IrcPeer* addPeer(const QByteArray& nick);
    // The channel window that "/join <channel>", typed in the server window, opened.
    QPointer<TForm4> join(const QString& channel, TForm2* window = nullptr);

    struct Joined {
        QPointer<TForm4> channel;
        IrcPeer* peer = nullptr;
    };
    // The client registered as vesk and in the channel, which the peer "peer" joined after it:
    // the channel window lists "@vesk" and "peer".
    Joined joinWithPeer(const QString& channel);

    // The window's connection, the relay's nth, is up: the socket and both sides of the relay
    // are, and the server has not closed it (which gives the connect button back).
    bool stillConnected(const TForm2* window, int connection) const;

    // For the harness's window and the others the fixture connects, reconnecting waits from this
    // instead of 2 s, and the lag check counts in these units instead of seconds.
    void shortenBackoff(std::chrono::milliseconds base);
    void shortenLagCheck(std::chrono::milliseconds unit);

    IrcServerProcess server;
    ClientHarness client;
    std::unique_ptr<LineRelay> relay;

private:
    // Fails the test with the text when the condition does not come to hold in time.
    bool waitFor(const std::function<bool()>& condition, const std::function<QString()>& failure);
    QString traffic() const;

    enum class State { NotStarted, Running, Failed };
    State state = State::NotStarted;
    std::vector<std::unique_ptr<IrcPeer>> peers;
    KeeperClock clock; // of the windows the fixture connects
};
