/*
 * Drives the free function typedInput() with one typed line at a time and compares the result: the
 * lines to send, the lines to show, and, where there is one, the user's own message and new
 * nickname. Each slot whose name ends in _data fills a table, and Qt Test runs the slot of the
 * same name without that ending once per row. QFETCH finds a value by its column name and type, so
 * both slots must agree on these. The rows share no state, since each run builds its own input and
 * server features.
 */
#include "protocol/TypedLines.h"

#include <QTest>

using Lines = QList<QByteArray>;

// What Enter in a channel window, or in the server window (no channel), sends as "me", and what
// the window shows of it.
class TypedLinesTest : public QObject {
    Q_OBJECT

private slots:
    // The values of a row follow the order of the columns. A plain message in #c, for example,
    // gives one line to send, nothing in "shown", and its text in "ownMessage".
    void typedInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("channel"); // empty: the server window
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<Lines>("shown");
        QTest::addColumn<QByteArray>("ownMessage"); // empty: none
        QTest::addColumn<QByteArray>("nickname");   // empty: the nickname stays

        QTest::newRow("message") << "hello there" << QByteArray("#c")
                                 << Lines{"PRIVMSG #c :hello there"} << Lines{}
                                 << QByteArray("<me> hello there") << QByteArray();
        // Nothing typed still gives a full PRIVMSG with an empty text, and the own message keeps
        // the blank after "<me>".
        QTest::newRow("empty line is an empty message")
            << "" << QByteArray("#c") << Lines{"PRIVMSG #c :"} << Lines{} << QByteArray("<me> ")
            << QByteArray();
        // The literal is split after \x01 because a hex escape takes in all hex digits that
        // follow, and the A and C of ACTION are such digits.
        QTest::newRow("action") << "/me waves" << QByteArray("#c")
                                << Lines{"PRIVMSG #c :\x01"
                                         "ACTION waves\x01"}
                                << Lines{} << QByteArray("* me waves") << QByteArray();
        QTest::newRow("action in capitals") << "/ME waves" << QByteArray("#c")
                                            << Lines{"PRIVMSG #c :\x01"
                                                     "ACTION waves\x01"}
                                            << Lines{} << QByteArray("* me waves") << QByteArray();
        // An action needs a channel to go to. Without one, /me is treated like an unknown command:
        // the slash is dropped, the rest is sent, and there is no own message.
        QTest::newRow("no action without a channel")
            << "/me waves" << QByteArray() << Lines{"me waves"} << Lines{} << QByteArray()
            << QByteArray();
        // A command without handling of its own loses only its slash; letter case and blanks stay
        // as typed.
        QTest::newRow("command goes out raw") << "/join #x" << QByteArray("#c") << Lines{"join #x"}
                                              << Lines{} << QByteArray() << QByteArray();
        // The line goes out raw like other commands, but the new nickname is reported too. The
        // command word is matched in either letter case and sent as typed.
        QTest::newRow("nickname command") << "/NICK new" << QByteArray("#c") << Lines{"NICK new"}
                                          << Lines{} << QByteArray() << QByteArray("new");
        // Only the reported nickname stops at the blank; "extra" still goes to the server.
        QTest::newRow("the nickname is the next word")
            << "/nick b extra" << QByteArray("#c") << Lines{"nick b extra"} << Lines{}
            << QByteArray() << QByteArray("b");
        // Both blanks stay in the line sent, while the search for the nickname skips them.
        QTest::newRow("blanks before the nickname")
            << "/nick  b" << QByteArray("#c") << Lines{"nick  b"} << Lines{} << QByteArray()
            << QByteArray("b");
        QTest::newRow("nickname command alone names none")
            << "/nick" << QByteArray("#c") << Lines{"nick"} << Lines{} << QByteArray()
            << QByteArray();
        // The trailing blank is sent, but it must not be reported as an empty nickname.
        QTest::newRow("nickname command with a blank alone names none")
            << "/nick " << QByteArray("#c") << Lines{"nick "} << Lines{} << QByteArray()
            << QByteArray();
        // The command word has to match as a whole. A test for the prefix "nick" alone would
        // report a nickname here and in the next row.
        QTest::newRow("a command to services is not the nickname command")
            << "/nickserv identify PASSWORD" << QByteArray("#c")
            << Lines{"nickserv identify PASSWORD"} << Lines{} << QByteArray() << QByteArray();
        QTest::newRow("a longer word is not the nickname command")
            << "/nickname x" << QByteArray() << Lines{"nickname x"} << Lines{} << QByteArray()
            << QByteArray();
        // The text is sent as UTF-8, where the last letter takes two bytes, so lengths in bytes
        // and in characters differ.
        QTest::newRow("text in UTF-8")
            << QStringLiteral("caf\u00e9") << QByteArray("#c") << Lines{"PRIVMSG #c :caf\xc3\xa9"}
            << Lines{} << QByteArray("<me> caf\xc3\xa9") << QByteArray();
        // 512 bytes less CR LF, ":me!" with the longest user and host, "PRIVMSG #c :".
        const QByteArray fits(512 - 2 - (1 + 2 + 1 + 74 + 1) - 12, 'x');
        // The text comes to 419 bytes and makes a line of 12 + 419 = 431. With " y" it would be
        // 433, so the text is split at the blank, which neither line keeps. The own message stays
        // whole, with its blank.
        QTest::newRow("long message is cut at the last blank that fits")
            << QString::fromLatin1(fits + " y") << QByteArray("#c")
            << Lines{"PRIVMSG #c :" + fits, "PRIVMSG #c :y"} << Lines{}
            << QByteArray("<me> " + fits + " y") << QByteArray();

        // The text goes to n and not to the window's channel, so it is reported as a shown line
        // and not as an own message.
        QTest::newRow("private message")
            << "/msg n see you there" << QByteArray("#c") << Lines{"PRIVMSG n :see you there"}
            << Lines{"->n<- see you there"} << QByteArray() << QByteArray();
        QTest::newRow("private message from the server window")
            << "/MSG n hi" << QByteArray() << Lines{"PRIVMSG n :hi"} << Lines{"->n<- hi"}
            << QByteArray() << QByteArray();
        const QByteArray fitsTarget(fits.size() - 2, 'x'); // "nick" instead of "#c"
        // "PRIVMSG nick :" is 14 bytes, two more than for #c, so 417 bytes of text fill the same
        // 431. Two lines are sent, but one line with the whole text is shown.
        QTest::newRow("long private message is cut like a channel message")
            << QString::fromLatin1("/msg nick " + fitsTarget + " y") << QByteArray("#c")
            << Lines{"PRIVMSG nick :" + fitsTarget, "PRIVMSG nick :y"}
            << Lines{"->nick<- " + fitsTarget + " y"} << QByteArray() << QByteArray();
        // A target without text sends nothing, unlike an empty line typed in a channel; the usage
        // is shown instead.
        QTest::newRow("private message without text")
            << "/msg n" << QByteArray("#c") << Lines{} << Lines{"--- Usage: /msg NICK TEXT"}
            << QByteArray() << QByteArray();
        // A notice has its own marks around the target, "->-" and "-", where a private message has
        // "->" and "<-".
        QTest::newRow("notice") << "/notice #c heads up" << QByteArray()
                                << Lines{"NOTICE #c :heads up"} << Lines{"->-#c- heads up"}
                                << QByteArray() << QByteArray();
        QTest::newRow("notice without target")
            << "/notice" << QByteArray("#c") << Lines{} << Lines{"--- Usage: /notice NICK TEXT"}
            << QByteArray() << QByteArray();

        QTest::newRow("quit with reason")
            << "/quit going home" << QByteArray() << Lines{"QUIT :going home"} << Lines{}
            << QByteArray() << QByteArray();
        QTest::newRow("quit") << "/quit" << QByteArray("#c") << Lines{"QUIT"} << Lines{}
                              << QByteArray() << QByteArray();
        // The colon that opens the last parameter is added even if the reason begins with one. The
        // receiver strips a single colon, so without the second one the reason would arrive as ")
        // bye".
        QTest::newRow("reason that starts with a colon goes as typed")
            << "/quit :) bye" << QByteArray() << Lines{"QUIT ::) bye"} << Lines{} << QByteArray()
            << QByteArray();

        QTest::newRow("part the window's channel")
            << "/part" << QByteArray("#c") << Lines{"PART #c"} << Lines{} << QByteArray()
            << QByteArray();
        // The first word counts as a channel only if it begins like one, with # or & in these
        // rows. "off" does not, so it is part of the reason and the window's channel is used.
        QTest::newRow("part with reason")
            << "/part off to bed" << QByteArray("#c") << Lines{"PART #c :off to bed"} << Lines{}
            << QByteArray() << QByteArray();
        QTest::newRow("part another channel")
            << "/part &x see you" << QByteArray("#c") << Lines{"PART &x :see you"} << Lines{}
            << QByteArray() << QByteArray();
        QTest::newRow("part from the server window")
            << "/part #x" << QByteArray() << Lines{"PART #x"} << Lines{} << QByteArray()
            << QByteArray();
        // "bye" can only be a reason, and the server window has no channel to fall back on, so
        // nothing is sent.
        QTest::newRow("part from the server window needs a channel")
            << "/part bye" << QByteArray() << Lines{} << Lines{"--- Usage: /part #CHANNEL [REASON]"}
            << QByteArray() << QByteArray();

        // Without text no colon is added: "TOPIC #c" asks for the topic, whereas "TOPIC #c :"
        // would clear it.
        QTest::newRow("ask for the topic") << "/topic" << QByteArray("#c") << Lines{"TOPIC #c"}
                                           << Lines{} << QByteArray() << QByteArray();
        QTest::newRow("set the topic")
            << "/topic release on friday" << QByteArray("#c")
            << Lines{"TOPIC #c :release on friday"} << Lines{} << QByteArray() << QByteArray();
        QTest::newRow("topic from the server window needs a channel")
            << "/topic" << QByteArray() << Lines{} << Lines{"--- Usage: /topic #CHANNEL [TEXT]"}
            << QByteArray() << QByteArray();

        QTest::newRow("kick with reason")
            << "/kick n that was enough" << QByteArray("#c") << Lines{"KICK #c n :that was enough"}
            << Lines{} << QByteArray() << QByteArray();
        // A channel given first takes the place of the window's channel, and the nickname is then
        // the second word.
        QTest::newRow("kick from another channel")
            << "/kick #x n" << QByteArray("#c") << Lines{"KICK #x n"} << Lines{} << QByteArray()
            << QByteArray();
        QTest::newRow("kick without nickname")
            << "/kick" << QByteArray("#c") << Lines{}
            << Lines{"--- Usage: /kick [#CHANNEL] NICK [REASON]"} << QByteArray() << QByteArray();

        QTest::newRow("away") << "/away at lunch" << QByteArray("#c") << Lines{"AWAY :at lunch"}
                              << Lines{} << QByteArray() << QByteArray();
        // AWAY without a text ends the away state, so the line must carry no empty parameter.
        QTest::newRow("back") << "/AWAY" << QByteArray() << Lines{"AWAY"} << Lines{} << QByteArray()
                              << QByteArray();
        QTest::newRow("a longer command name goes out raw")
            << "/msgs x" << QByteArray("#c") << Lines{"msgs x"} << Lines{} << QByteArray()
            << QByteArray();
    }

    void typedInput()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, channel);
        QFETCH(Lines, lines);
        QFETCH(Lines, shown);
        QFETCH(QByteArray, ownMessage);
        QFETCH(QByteArray, nickname);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        const TypedInput input = ::typedInput(typed, channel, "me", ServerFeatures(), false);
        QCOMPARE(input.lines, lines);
        Lines shownTexts;
        // The colour follows from the text: lines that start with "---" are red, the others, such
        // as "->n<- hi", are black.
        for (const ShownLine& line : input.shown) {
            shownTexts.append(line.text);
            QCOMPARE(line.colour,
                     line.text.startsWith("---") ? LineColour::Red : LineColour::Black);
        }
        QCOMPARE(shownTexts, shown);
        QCOMPARE(input.ownMessage.value_or(QByteArray()), ownMessage);
        // Presence is compared on its own because value_or() turns both a missing nickname and an
        // empty one into an empty array.
        QCOMPARE(input.nickname.has_value(), !nickname.isEmpty());
        QCOMPARE(input.nickname.value_or(QByteArray()), nickname);
    }

    // /monitor is built for a server whose 005 reply offers MONITOR, with or without its limit;
    // to any other it sends nothing and says so.
    void monitor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArrayList>("announced"); // the tokens of the server's 005 reply
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<Lines>("shown");

        const QByteArrayList limited{"MONITOR=30"};
        const Lines usage{"--- Usage: /monitor + NICK,... | - NICK,... | c | l | s"};
        QTest::newRow("add nicknames")
            << "/monitor + erin,bob" << limited << Lines{"MONITOR + erin,bob"} << Lines{};
        QTest::newRow("MONITOR without a limit")
            << "/monitor + erin" << QByteArrayList{"MONITOR"} << Lines{"MONITOR + erin"} << Lines{};
        // Blanks and commas both separate nicknames, also in a row, and the list is joined again
        // with single commas.
        QTest::newRow("remove nicknames parted by blanks and commas")
            << "/MONITOR - erin, bob  dave" << limited << Lines{"MONITOR - erin,bob,dave"}
            << Lines{};
        // The action letter is sent as a capital, however it was typed.
        QTest::newRow("list, in small letters")
            << "/monitor l" << limited << Lines{"MONITOR L"} << Lines{};
        QTest::newRow("clear") << "/monitor C" << limited << Lines{"MONITOR C"} << Lines{};
        QTest::newRow("who is online") << "/monitor s" << limited << Lines{"MONITOR S"} << Lines{};
        // Separators alone leave an empty list of nicknames, which counts as none given.
        QTest::newRow("adding needs a nickname") << "/monitor + , " << limited << Lines{} << usage;
        QTest::newRow("alone") << "/monitor" << limited << Lines{} << usage;
        // The action must be the whole word: "list" is not taken for "l".
        QTest::newRow("an action it does not know")
            << "/monitor list" << limited << Lines{} << usage;
        // The token name is compared in full, so MONITORS=1 does not count as MONITOR.
        QTest::newRow("server without MONITOR")
            << "/monitor + erin" << QByteArrayList{"WHOX", "MONITORS=1"} << Lines{}
            << Lines{"--- This server has no MONITOR"};
    }

    void monitor()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArrayList, announced);
        QFETCH(Lines, lines);
        QFETCH(Lines, shown);
        ServerFeatures features;
        features.read(announced);
        // The outcome must be the same in a channel window and in the server window, so each row
        // runs with both.
        for (const QByteArray& channel : {QByteArray("#c"), QByteArray()}) {
            const TypedInput input = ::typedInput(typed, channel, "me", features, false);
            QCOMPARE(input.lines, lines);
            Lines shownTexts;
            for (const ShownLine& line : input.shown) {
                shownTexts.append(line.text);
                // The lines shown in these rows are the usage or the missing MONITOR, hence red.
                // Where a command is sent, the list is empty and the loop does nothing.
                QCOMPARE(line.colour, LineColour::Red);
            }
            QCOMPARE(shownTexts, shown);
            QVERIFY(!input.ownMessage);
        }
    }

    // A line shown of a message or notice to a nickname belongs to the conversation with it.
    void conversationOfTheShownLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("conversation"); // empty: none
        QTest::newRow("message to a nickname") << "/msg alice hi" << QByteArray("alice");
        QTest::newRow("notice to a nickname") << "/notice alice hi" << QByteArray("alice");
        QTest::newRow("message to a channel") << "/msg #c hi" << QByteArray();
        QTest::newRow("notice to a channel") << "/notice &c hi" << QByteArray();
        // The usage line belongs to no conversation, although a nickname was typed.
        QTest::newRow("usage") << "/msg alice" << QByteArray();
    }

    void conversationOfTheShownLine()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, conversation);
        const TypedInput input = ::typedInput(typed, "#c", "me", ServerFeatures(), false);
        // A failed QCOMPARE leaves the slot, so constFirst() is not reached with an empty list.
        QCOMPARE(input.shown.size(), 1);
        QCOMPARE(input.shown.constFirst().conversation, conversation);
    }
};

// No widgets are used, so an application object without a GUI is enough. The moc output is
// included below because the class is declared in this source file.
QTEST_GUILESS_MAIN(TypedLinesTest)
#include "tst_typedlines.moc"
