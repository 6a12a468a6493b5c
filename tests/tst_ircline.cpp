/*
 * Holds the line parser and the CTCP helpers to tables of input and expected result. A slot ending
 * in _data fills the rows, and Qt Test then runs the slot of the same name once per row, so rows
 * do not depend on one another. Parsed lines are flattened by shape() into a single text, which
 * lets one string in a row pin down the whole outcome. Tagged lines are compared with the same
 * line parsed without its tags, so only the tags themselves need spelling out there.
 */
#include "protocol/Ctcp.h"
#include "protocol/IrcLine.h"

#include <QDateTime>
#include <QTest>

namespace {

using Words = QList<QByteArray>;

// The parsed line as one comparable text: "source|nick|address|command|p1,p2|trailing?|rest".
QString shape(const IrcLine& line)
{
    // "(none)" and "(server)" keep an absent source or nick apart from one that is present but
    // empty. Parameters are joined with commas, so a parameter that itself holds a comma would
    // look like two; rows should avoid that.
    return QStringList{QString::fromUtf8(line.hasSource ? line.source : "(none)"),
                       QString::fromUtf8(line.fromUser ? line.nick : "(server)"),
                       QString::fromUtf8(line.address),
                       QString::fromUtf8(line.command),
                       QString::fromUtf8(line.parameters.join(',')),
                       line.hasTrailing ? QStringLiteral("trailing") : QStringLiteral("middle"),
                       QString::fromUtf8(line.rest)}
        .join(QLatin1Char('|'));
}

} // namespace

// Qt Test finds the tests through the meta-object, so a new one has to be a private slot to run at
// all.
class IrcLineTest : public QObject {
    Q_OBJECT

private slots:
    // The last field is the text after the command and one blank, untouched: it keeps the colon
    // and the repeated blanks that the parameter list loses.
    void parse_data()
    {
        // Column names and types must match the QFETCH calls in parse(); they are looked up at run
        // time, so a mismatch compiles and fails only when the test runs.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");

        QTest::newRow("user message") << QByteArray(":n!u@h PRIVMSG #c :hi there")
                                      << "n!u@h|n|u@h|PRIVMSG|#c,hi there|trailing|#c :hi there";
        QTest::newRow("server reply") << QByteArray(":srv 001 me :Welcome")
                                      << "srv|(server)||001|me,Welcome|trailing|me :Welcome";
        QTest::newRow("no prefix") << QByteArray("NOTICE AUTH :hello")
                                   << "(none)|(server)||NOTICE|AUTH,hello|trailing|AUTH :hello";
        // A colon followed directly by a blank still counts as a source, an empty one, so the
        // first field is empty and not "(none)".
        QTest::newRow("empty prefix") << QByteArray(": 001 me") << "|(server)||001|me|middle|me";
        QTest::newRow("no parameters") << QByteArray("PING") << "(none)|(server)||PING||middle|";
        // A bang in the source makes it a user: "x!user" splits into nick x and address user,
        // while "srv" has no bang and stays a server.
        QTest::newRow("user without parameters")
            << QByteArray(":x!user QUIT") << "x!user|x|user|QUIT||middle|";
        // The parameters come out the same as with a colon; only the trailing flag tells the two
        // forms apart.
        QTest::newRow("trailing without colon")
            << QByteArray(":n!u PRIVMSG #c hi") << "n!u|n|u|PRIVMSG|#c,hi|middle|#c hi";
        // A bare colon adds an empty last parameter, visible as the comma after #d. Dropping it
        // would turn four parameters into three.
        QTest::newRow("empty trailing")
            << QByteArray(":srv 353 me = #d :") << "srv|(server)||353|me,=,#d,|trailing|me = #d :";
        QTest::newRow("trailing blank")
            << QByteArray(":srv 353 me = #d :me a b ")
            << "srv|(server)||353|me,=,#d,me a b |trailing|me = #d :me a b ";
        // A run of blanks separates parameters just as one blank does, so no empty parameter
        // appears between #c and y.
        QTest::newRow("extra blanks between parameters")
            << QByteArray(":n!u KICK #c  y  :out") << "n!u|n|u|KICK|#c,y,out|trailing|#c  y  :out";
        // Only one blank is taken after the source. The second one ends the command before it
        // starts, so the command is empty and PRIVMSG becomes the first parameter.
        QTest::newRow("extra blank before the command")
            << QByteArray(":n!u  PRIVMSG #c :x") << "n!u|n|u||PRIVMSG,#c,x|trailing|PRIVMSG #c :x";
        QTest::newRow("empty line") << QByteArray() << "(none)|(server)||||middle|";
        QTest::newRow("source alone") << QByteArray(":srv") << "srv|(server)||||middle|";
        // The bang alone marks the first word as a source here, and its first byte is taken off as
        // the colon would be: "ab!u" gives "b!u" and nick b.
        QTest::newRow("user source without colon")
            << QByteArray("ab!u PRIVMSG #c :x") << "b!u|b|u|PRIVMSG|#c,x|trailing|#c :x";
        // The cut is at the first bang, so later ones stay in the address: "n!u!v" gives n and
        // "u!v".
        QTest::newRow("address with more bangs")
            << QByteArray(":n!u!v JOIN #c") << "n!u!v|n|u!v|JOIN|#c|middle|#c";
        QTest::newRow("ping with prefix")
            << QByteArray(":srv PING :tok") << "srv|(server)||PING|tok|trailing|:tok";
        QTest::newRow("inspircd's trailing mode parameter")
            << QByteArray(":op!u@h MODE #c +v :peer")
            << "op!u@h|op|u@h|MODE|#c,+v,peer|trailing|#c +v :peer";
        QTest::newRow("capability list")
            << QByteArray(":srv CAP * LS * :multi-prefix sts=port=6697")
            << "srv|(server)||CAP|*,LS,*,multi-prefix sts=port=6697|trailing|* LS * :multi-prefix "
               "sts=port=6697";
        // As ngircd, inspircd and ergo send them.
        QTest::newRow("ping before registration")
            << QByteArray("PING :TOyfb]vPch")
            << "(none)|(server)||PING|TOyfb]vPch|trailing|:TOyfb]vPch";
        QTest::newRow("ping without colon")
            << QByteArray("PING alice") << "(none)|(server)||PING|alice|middle|alice";
        QTest::newRow("part with an empty reason")
            << QByteArray(":bob!~bob@127.0.0.1 PART #c :")
            << "bob!~bob@127.0.0.1|bob|~bob@127.0.0.1|PART|#c,|trailing|#c :";
        QTest::newRow("part with a reason without colon")
            << QByteArray(":bob!~u@127.0.0.1 PART #c single")
            << "bob!~u@127.0.0.1|bob|~u@127.0.0.1|PART|#c,single|middle|#c single";
        QTest::newRow("quit without colon")
            << QByteArray(":bobby!~u@127.0.0.1 QUIT Quit")
            << "bobby!~u@127.0.0.1|bobby|~u@127.0.0.1|QUIT|Quit|middle|Quit";
        QTest::newRow("server notice")
            << QByteArray(":irc.ngircd.test NOTICE alice :Connection statistics: client 0.1 kb")
            << "irc.ngircd.test|(server)||NOTICE|alice,Connection statistics: client 0.1 "
               "kb|trailing|alice :Connection statistics: client 0.1 kb";
        QTest::newRow("features")
            << QByteArray(":irc.ergo.test 005 bob PREFIX=(qaohv)~&@%+ STATUSMSG=~&@%+ :are "
                          "supported by this server")
            << "irc.ergo.test|(server)||005|bob,PREFIX=(qaohv)~&@%+,STATUSMSG=~&@%+,are supported "
               "by this server|trailing|bob PREFIX=(qaohv)~&@%+ STATUSMSG=~&@%+ :are supported by "
               "this server";
        // The parser hands control bytes on as they came, here at the start of the command, so
        // code that shows parsed text cannot count on it to remove them.
        QTest::newRow("control bytes stay") << QByteArray(":n!user \x1b[2JPRIVMSG #c :x")
                                            << "n!user|n|user|\x1b[2JPRIVMSG|#c,x|trailing|#c :x";
    }

    void parse()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        const IrcLine parsed = parseLine(line);
        QCOMPARE(shape(parsed), expected);
        QCOMPARE(parsed.raw, line);
    }

    // Tags in front of a line: the tags read with their escapes, the rest read as without them.
    void tags_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Words>("tags"); // "key=value", unescaped, in the order received
        QTest::addColumn<QByteArray>("untagged");

        QTest::newRow("server time on a reply, as inspircd sends it")
            << QByteArray("@time=2026-12-21T08:43:08.370Z :irc.inspircd.test 001 alice :Welcome")
            << Words{"time=2026-12-21T08:43:08.370Z"}
            << QByteArray(":irc.inspircd.test 001 alice :Welcome");
        // Each backslash is doubled for C++, so the line itself holds a\sb\:c\\d, which reads as
        // "a b;c\d". The tags echo and +flag have no value and show as a key with nothing after
        // the equals sign.
        QTest::newRow("client-only tags with escapes, as inspircd relays them")
            << QByteArray(
                   "@time=2026-12-21T08:43:32.870Z;msgid=692~1797842585~8;inspircd.org/echo;"
                   "+flag;+example.com/x=a\\sb\\:c\\\\d :alice!alice@127.0.0.1 PRIVMSG #c :hi")
            << Words{"time=2026-12-21T08:43:32.870Z", "msgid=692~1797842585~8",
                     "inspircd.org/echo=", "+flag=", "+example.com/x=a b;c\\d"}
            << QByteArray(":alice!alice@127.0.0.1 PRIVMSG #c :hi");
        QTest::newRow("a line of a batch, as ergo sends it")
            << QByteArray(
                   "@account=bob;msgid=4hyts2d2dp6r5qbqcvgu7gb32s;time=2026-12-21T08:42:31.282Z;"
                   "batch=1 :bob!~u@127.0.0.1 PRIVMSG #c :offline line 1")
            << Words{"account=bob", "msgid=4hyts2d2dp6r5qbqcvgu7gb32s",
                     "time=2026-12-21T08:42:31.282Z", "batch=1"}
            << QByteArray(":bob!~u@127.0.0.1 PRIVMSG #c :offline line 1");
        QTest::newRow("every escape") << QByteArray("@a=\\:\\s\\\\\\r\\n PING :x")
                                      << Words{"a=; \\\r\n"} << QByteArray("PING :x");
        QTest::newRow("a lone backslash at the end is dropped")
            << QByteArray("@a=x\\;b=y\\ PING :x") << Words{"a=x", "b=y"} << QByteArray("PING :x");
        QTest::newRow("an unknown escape stands for its byte")
            << QByteArray("@a=\\b PING :x") << Words{"a=b"} << QByteArray("PING :x");
        QTest::newRow("without value and with an empty one")
            << QByteArray("@a;b= PING :x") << Words{"a=", "b="} << QByteArray("PING :x");
        // Cut at the semicolons, this gives two empty pieces, "=v", "a=1" and another empty piece;
        // only "a=1" has a key.
        QTest::newRow("empty keys are skipped")
            << QByteArray("@;;=v;a=1; PING :x") << Words{"a=1"} << QByteArray("PING :x");
        QTest::newRow("a repeated key is kept each time")
            << QByteArray("@a=1;a=2 PING :x") << Words{"a=1", "a=2"} << QByteArray("PING :x");
        QTest::newRow("blanks after the tags") << QByteArray("@a=1   :srv 001 me :hi")
                                               << Words{"a=1"} << QByteArray(":srv 001 me :hi");
        QTest::newRow("no tags after the @")
            << QByteArray("@ :srv 001 me") << Words{} << QByteArray(":srv 001 me");
        QTest::newRow("tags alone") << QByteArray("@a=1") << Words{"a=1"} << QByteArray();
        // The limit covers the @ and the blank that ends the tags: 3 bytes for "@a=",
        // longestTagData - 4 for the value and 1 for the blank make exactly longestTagData.
        QTest::newRow("tag data of the most a server may send")
            << QByteArray("@a=" + QByteArray(longestTagData - 4, 'x') + " PING :x")
            << Words{"a=" + QByteArray(longestTagData - 4, 'x')} << QByteArray("PING :x");
        // One byte over the limit loses all tags rather than cutting the value short, yet the line
        // behind them is still parsed.
        QTest::newRow("longer tag data is dropped whole")
            << QByteArray("@a=" + QByteArray(longestTagData - 3, 'x') + " PING :x") << Words{}
            << QByteArray("PING :x");
    }

    // Tags are rebuilt as "key=value" in list order, so this compares order and repeats too, but
    // cannot tell a tag without a value from one with an empty value.
    void tags()
    {
        QFETCH(QByteArray, line);
        QFETCH(Words, tags);
        QFETCH(QByteArray, untagged);
        const IrcLine parsed = parseLine(line);
        Words received;
        for (const MessageTag& tag : parsed.tags)
            received.append(tag.key + '=' + tag.value);
        QCOMPARE(received, tags);
        // Parsing the untagged text with the same function shows that tags change nothing in the
        // other fields. Only raw differs, since it keeps the tags.
        QCOMPARE(shape(parsed), shape(parseLine(untagged)));
        QCOMPARE(parsed.raw, line);
    }

    // For a repeated key the last value wins, so a=1 followed by a=2 gives 2, although the list
    // keeps both. A tag without a value gives an empty text, while a missing one gives nullopt;
    // callers must keep these apart. Keys are case-sensitive.
    void tagLookup()
    {
        const IrcLine line = parseLine("@a=1;flag;a=2 :n!u@h PRIVMSG #c :hi");
        QCOMPARE(line.tag("a"), std::optional<QByteArray>("2"));
        QCOMPARE(line.tag("flag"), std::optional<QByteArray>(""));
        QCOMPARE(line.tag("A"), std::nullopt);
        QCOMPARE(parseLine(":n!u@h PRIVMSG #c :hi").tag("a"), std::nullopt);
    }

    // A server that leaves out the colon of its name, with and without tags in front.
    void sourceWithoutColon_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << QByteArray("srv 001 me :hi");
        QTest::newRow("tagged") << QByteArray("@time=2026-12-21T08:43:08.370Z srv 001 me :hi");
    }

    void sourceWithoutColon()
    {
        // parseLine() would take srv for the command, as it does with NOTICE in the row without a
        // prefix. The caller has to know that a source comes first and choose
        // parseLineWithSource().
        QFETCH(QByteArray, line);
        QCOMPARE(shape(parseLineWithSource(line)),
                 QStringLiteral("srv|(server)||001|me,hi|trailing|me :hi"));
    }

    // The words of the rest cut at every single blank, as the texts shown of a line are.
    void words_data()
    {
        // Counting starts after the command. Unlike parameters, these words keep the colon, and a
        // trailing text is cut at its blanks as well.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Words>("words"); // word(0), word(1), word(2)
        QTest::addColumn<Words>("after"); // restAfter(0), restAfter(1), restAfter(2)
        QTest::newRow("kick") << QByteArray(":op!u KICK #c y :behave")
                              << Words{"#c", "y", ":behave"}
                              << Words{"#c y :behave", "y :behave", ":behave"};
        // The first blank ends the command and the second begins the rest, so word(0) is the empty
        // text before it and #c moves to index 1.
        QTest::newRow("two blanks make an empty word")
            << QByteArray(":n!u PRIVMSG  #c :x") << Words{"", "#c", ":x"}
            << Words{" #c :x", "#c :x", ":x"};
        // An index beyond the last word gives an empty text, so callers need not count the words
        // first.
        QTest::newRow("past the last word")
            << QByteArray(":x!u QUIT :bye") << Words{":bye", "", ""} << Words{":bye", "", ""};
        QTest::newRow("blank at the end")
            << QByteArray(":srv 353 me = #d :me ") << Words{"me", "=", "#d"}
            << Words{"me = #d :me ", "= #d :me ", "#d :me "};
    }

    void words()
    {
        QFETCH(QByteArray, line);
        QFETCH(Words, words);
        QFETCH(Words, after);
        const IrcLine parsed = parseLine(line);
        // Both lists of a row need three entries, because the loop indexes them without checking
        // their length.
        for (int index = 0; index < 3; ++index) {
            QCOMPARE(parsed.word(index), words[index]);
            QCOMPARE(parsed.restAfter(index), after[index]);
        }
    }

    // A CTCP request inside a message, as "COMMAND|text".
    void ctcp_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("request"); // empty: no request
        // The literal is split after \x01 because A is a hex digit: written in one piece, the
        // escape would swallow the letters A and C. VERSION below needs no split, as V is not one.
        QTest::newRow("action") << QByteArray("\x01"
                                              "ACTION waves\x01")
                                << "ACTION|waves";
        QTest::newRow("command in other case, without its closing byte")
            << QByteArray("\x01"
                          "action waves")
            << "ACTION|waves";
        QTest::newRow("no text") << QByteArray("\x01VERSION\x01") << "VERSION|";
        // Two marker bytes with nothing between still make a request, shown as a lone bar; an
        // empty expected text means that none was found.
        QTest::newRow("empty request") << QByteArray("\x01\x01") << "|";
        // The marker has to be the first byte of the message; a pair further in stays plain text.
        QTest::newRow("plain message") << QByteArray("hi \x01VERSION\x01") << "";
    }

    void ctcp()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, request);
        const std::optional<CtcpRequest> parsed = ctcpRequest(message);
        // A request that was found contributes at least the bar, so it can never equal the empty
        // text used for none.
        QCOMPARE(parsed ? QString::fromUtf8(parsed->command + '|' + parsed->text) : QString(),
                 request);
    }

    void ctcpTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("answer");
        const QDate date(2026, 12, 21);
        const QTime time(4, 5, 6);
        QTest::newRow("UTC") << QDateTime(date, time, Qt::UTC)
                             << QByteArray("Mon, 21 Dec 2026 04:05:06 +0000");
        // The offset is in seconds: 5 * 3600 + 30 * 60 is 19800, written as +0530. The clock time
        // stays 04:05:06, so the answer gives the time in its own zone and does not convert it to
        // UTC.
        QTest::newRow("east of UTC") << QDateTime(date, time, Qt::OffsetFromUTC, 5 * 3600 + 30 * 60)
                                     << QByteArray("Mon, 21 Dec 2026 04:05:06 +0530");
        // Hours and minutes are both negative, -12600 seconds in all, and must come out under one
        // sign as -0330. The date also checks that a one-digit day is padded to 04.
        QTest::newRow("west of UTC")
            << QDateTime(QDate(2026, 7, 4), time, Qt::OffsetFromUTC, -3 * 3600 - 30 * 60)
            << QByteArray("Sat, 04 Jul 2026 04:05:06 -0330");
    }

    void ctcpTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QByteArray, answer);
        // The leading :: is needed because inside the class ctcpTime names this slot, which takes
        // no argument and hides the function under test.
        QCOMPARE(::ctcpTime(time), answer);
    }
};

QTEST_GUILESS_MAIN(IrcLineTest)
#include "tst_ircline.moc"
