#include "protocol/TypedLines.h"

#include <QTest>

using Lines = QList<QByteArray>;

// What Enter in a channel window of "#c", as "me", sends.
class TypedLinesTest : public QObject {
    Q_OBJECT

private slots:
    void channelInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("nickname"); // empty: the nickname stays

        QTest::newRow("message") << "hello there" << Lines{"PRIVMSG #c :hello there"}
                                 << QByteArray();
        QTest::newRow("empty line is an empty message")
            << "" << Lines{"PRIVMSG #c :"} << QByteArray();
        QTest::newRow("action") << "/me waves"
                                << Lines{"PRIVMSG #c :\x01"
                                         "ACTION waves\x01"}
                                << QByteArray();
        QTest::newRow("action in capitals") << "/ME waves"
                                            << Lines{"PRIVMSG #c :\x01"
                                                     "ACTION waves\x01"}
                                            << QByteArray();
        QTest::newRow("command goes out raw") << "/join #x" << Lines{"join #x"} << QByteArray();
        QTest::newRow("nickname command") << "/NICK new" << Lines{"NICK new"} << QByteArray("new");
        QTest::newRow("the nickname is what follows the sixth character")
            << "/nickname" << Lines{"nickname"} << QByteArray("ame");
        QTest::newRow("text in UTF-8")
            << QStringLiteral("caf\u00e9") << Lines{"PRIVMSG #c :caf\xc3\xa9"} << QByteArray();
        // 512 bytes less CR LF, ":me!" with the longest user and host, "PRIVMSG #c :".
        const QByteArray fits(512 - 2 - (1 + 2 + 1 + 74 + 1) - 12, 'x');
        QTest::newRow("long message is cut at the last blank that fits")
            << QString::fromLatin1(fits + " y") << Lines{"PRIVMSG #c :" + fits, "PRIVMSG #c :y"}
            << QByteArray();
    }

    void channelInput()
    {
        QFETCH(QString, typed);
        QFETCH(Lines, lines);
        QFETCH(QByteArray, nickname);
        const ChannelInput input = ::channelInput(typed, "#c", "me");
        QCOMPARE(input.lines, lines);
        QCOMPARE(input.nickname.value_or(QByteArray()), nickname);
    }
};

QTEST_GUILESS_MAIN(TypedLinesTest)
#include "tst_typedlines.moc"
