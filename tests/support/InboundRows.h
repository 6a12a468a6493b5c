#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTest>

// What the inbound suites share: the recording connection's (the rules) and the whole client's,
// from its socket to its windows (the wiring). Both start from a connection registered as "me"
// with the windows #a and #c open, in that order.
inline const QByteArray twoChannelsOpened =
    ":srv 353 me = #a :me n x\r\n:srv 366 me #a :End of /NAMES list.\r\n"
    ":srv 353 me = #c :me @n y\r\n:srv 366 me #c :End of /NAMES list.\r\n";

// The columns line and expected (the transcript), and the rows both suites run: a line down each
// path from the handlers to what the user sees, and every kind of change to a nickname list.
inline void addSharedLineRows()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("ping is answered, not logged")
        << QByteArray("PING :irc.test") << QStringList{"sent: PONG :irc.test"};
    QTest::newRow("channel message") << QByteArray(":n!user PRIVMSG #c :hi there")
                                     << QStringList{"trace: PRIVMSG", "#c black: <n> hi there"};
    QTest::newRow("private message reaches every channel window")
        << QByteArray(":n!user PRIVMSG me :psst")
        << QStringList{"trace: PRIVMSG", "#a highlight:  > n > psst", "#c highlight:  > n > psst"};
    QTest::newRow("channel without window")
        << QByteArray(":n!user PRIVMSG #zz :hi")
        << QStringList{"log: --- List index out of bounds: :n!user PRIVMSG #zz :hi",
                       "trace: PRIVMSG"};
    QTest::newRow("482 not an operator")
        << QByteArray(":srv 482 me #c :You're not channel operator")
        << QStringList{"log: me #c :You're not channel operator",
                       "#c red: --- You're not channel operator"};
    QTest::newRow("names list as servers send it")
        << QByteArray(":srv 353 me @ #d :me @a +b")
        << QStringList{"trace: #d", "trace: :me @a +b", "opened #d", "nicks #d: me @a +b"};
    QTest::newRow("names list with every rank and the address")
        << QByteArray(":srv 353 me = #d :me @+a!ua@ha +b!ub@hb")
        << QStringList{"trace: #d", "trace: :me @+a!ua@ha +b!ub@hb", "opened #d",
                       "nicks #d: me @a +b"};
    QTest::newRow("own part closes the window")
        << QByteArray(":me!user PART #c") << QStringList{"trace: PART", "closed #c"};
    QTest::newRow("voice given") << QByteArray(":op!u MODE #c +v y")
                                 << QStringList{"trace: MODE", "#c red: --- op sets mode +v y",
                                                "nicks #c: me @n +y"};
    QTest::newRow("nickname change")
        << QByteArray(":n!user NICK :nn")
        << QStringList{"trace: NICK", "#a red: --- n is now known as nn", "nicks #a: me nn x",
                       "#c red: --- n is now known as nn", "nicks #c: me @nn y"};
    QTest::newRow("quit reaches the windows that list the nickname")
        << QByteArray(":n!user QUIT :bye")
        << QStringList{"trace: QUIT", "#a red: --- n(user ) Quit :bye", "nicks #a: me x",
                       "#c red: --- n(user ) Quit :bye", "nicks #c: me y"};
    QTest::newRow("kick of the user keeps the window")
        << QByteArray(":op!u KICK #c me :out")
        << QStringList{"trace: KICK", "#c red: --- You were kicked from #c by op (out)",
                       "nicks #c: "};
}

// The columns reads (each a read of the socket) and expected, and the rows both suites run.
inline void addSharedLineBreakRows()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("line over two reads") << QList<QByteArray>{":n!u PRIVMSG #c :he", "llo\r\n"}
                                         << QStringList{"trace: PRIVMSG", "#c black: <n> hello"};
    QTest::newRow("pair split between reads gives an empty line")
        << QList<QByteArray>{":srv 001 me :a\r", "\n:srv 002 me :b\r\n"}
        << QStringList{"log: me :a", "log: ", "log: me :b"};
}
