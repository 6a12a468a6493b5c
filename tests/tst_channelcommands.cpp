/*
 * Types text into a channel window's edit line, presses Return and checks the lines that reach the
 * scripted server. A fresh harness is connected and joined to #c before each data row, so no row
 * sees another's traffic. One test compares the whole transcript; the other takes the raw lines
 * the server received and puts a long message back together from them.
 */
#include "ClientHarness.h"

#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"

#include <QTest>

// What a channel window sends for what is typed in it, beyond plain lines and raw commands.
class ChannelCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 353 me = #c :me alice\r\n"));
        // Discards the lines logged while connecting, so that typed() compares only what its own
        // key press sent.
        client->takeTranscript();
    }

    void cleanup() { client.reset(); }

    void typed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("sent");
        // The literal is broken after \x01 because A and C are hex digits and would otherwise be
        // read as part of the escape.
        QTest::newRow("action") << "/me waves"
                                << QStringList{"sent: PRIVMSG #c :\x01"
                                               "ACTION waves\x01"};
        QTest::newRow("action in capitals") << "/ME waves"
                                            << QStringList{"sent: PRIVMSG #c :\x01"
                                                           "ACTION waves\x01"};
        QTest::newRow("a command that starts like it") << "/mee x" << QStringList{"sent: mee x"};
    }

    void typed()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, sent);
        TForm4* channel = client->channel(QStringLiteral("#c"));
        channel->Edit1->setText(typed);
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        // mid(6) drops the "sent: " label, leaving the raw line to wait for. Reading the
        // transcript before that line arrived could find it still empty.
        QVERIFY(client->server.waitForLine(0, sent.last().mid(6).toUtf8()));
        QCOMPARE(client->takeTranscript(), sent);
    }

    // A message too long for one line goes out as several, cut at blanks, each within the 512
    // bytes of a line once the server has put the sender's address in front; nothing is lost.
    void longMessageIsSplit()
    {
        QStringList words;
        // The 300 words and 299 blanks make 2289 bytes, several times what one line can hold.
        for (int i = 0; i < 300; ++i)
            words.append(QStringLiteral("word%1").arg(i));
        const QString message = words.join(QLatin1Char(' '));
        TForm4* channel = client->channel(QStringLiteral("#c"));
        channel->Edit1->setText(message);
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        QTRY_VERIFY(client->server.received(0).endsWith("word299\r\n"));

        QStringList rejoined;
        // The prefix comes to 79 bytes. With the two bytes of the line ending, that leaves 431 for
        // the line as sent.
        const QByteArray addressPrefix =
            ":me!" + QByteArray(10, 'u') + "@" + QByteArray(63, 'h') + " ";
        for (const QByteArray& line : client->server.receivedLines(0)) {
            if (!line.startsWith("PRIVMSG #c :"))
                continue;
            QVERIFY2(addressPrefix.size() + line.size() + 2 <= 512, line.constData());
            // "PRIVMSG #c :" is 12 characters long, so this keeps the text alone.
            rejoined.append(QString::fromUtf8(line.mid(12)));
        }
        QVERIFY(rejoined.size() > 1);
        // Joining with one blank restores the message only if each cut used up exactly one blank
        // and no word was broken.
        QCOMPARE(rejoined.join(QLatin1Char(' ')), message);
    }

private:
    std::unique_ptr<ClientHarness> client;
};

QTEST_MAIN(ChannelCommandsTest)
#include "tst_channelcommands.moc"
