/*
 * Hands raw server lines to the inbound handlers, without network or window, and compares what
 * they did with an expected transcript. Each test starts with two open channels and an empty
 * transcript; taking the transcript also empties it, so a test can check several steps one after
 * the other. The table-driven tests send a row's lines and compare, while others look into the
 * state the handlers keep: member lists, known users, batches and the receive buffer. Expected
 * transcripts are grouped by kind, not by time: log lines come first, then traces, sent lines and
 * prompts, then what the windows show.
 */
#include "CaretNotation.h"
#include "InboundRows.h"

#include "protocol/InboundLines.h"
#include "protocol/testing/RecordingConnection.h"

#include <QRegularExpression>
#include <QTest>

using Transcript = QStringList;

// A connection registered as "me" with the windows #a and #c open, in that order. Every line goes
// straight to the inbound handlers, and what they do comes back as a transcript.
class InboundTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each row, and taggedLines() calls it once more for a second fresh connection.
    // The nickname is set before the first lines go in, as the handlers compare it with the names
    // in them. Afterwards #a lists "me n x" and #c lists "me @n y", which the expected lists below
    // build on.
    void init()
    {
        client = std::make_unique<RecordingConnection>();
        client->CurrentNick = "me";
        client->receive(twoChannelsOpened);
        client->takeTranscript();
    }

    void cleanup() { client.reset(); }

    void lines_data()
    {
        // Has to come first: it also adds the columns "line" and "expected" that lines() fetches,
        // and a row cannot be added before its columns.
        addSharedLineRows();

        // The log shows a reply without its first two words, here the prefix and the number.
        QTest::newRow("server reply")
            << QByteArray(":srv 001 me :Welcome") << Transcript{"log: me :Welcome"};
        // The parameter goes back just as it came, with or without its colon, so the server gets
        // its own token; a PING without one is answered by a bare PONG.
        QTest::newRow("ping without colon")
            << QByteArray("PING alice") << Transcript{"sent: PONG alice"};
        QTest::newRow("ping with prefix")
            << QByteArray(":srv PING :tok") << Transcript{"sent: PONG :tok"};
        QTest::newRow("ping without parameter") << QByteArray("PING") << Transcript{"sent: PONG"};
        // Without a prefix the first two words are dropped all the same, so "NOTICE AUTH" goes and
        // ":hello" stays. For the single word below nothing is left, and an entry with empty text
        // is logged.
        QTest::newRow("no prefix") << QByteArray("NOTICE AUTH :hello") << Transcript{"log: :hello"};
        QTest::newRow("empty line") << QByteArray() << Transcript{"log: "};
        QTest::newRow("single word") << QByteArray("word") << Transcript{"log: "};
        // 4330 begins with 433, the number of a refused nickname. A comparison of the first three
        // digits would send another nickname here.
        QTest::newRow("numeric lookalikes are only logged")
            << QByteArray(":srv 4330 x") << Transcript{"log: x"};
        // ERROR comes without a prefix, so dropping two words as for other lines would lose the
        // first word of the reason.
        QTest::newRow("error is shown whole")
            << QByteArray("ERROR :\"bye all\"") << Transcript{"log: :\"bye all\""};
        QTest::newRow("error of several words is shown whole")
            << QByteArray("ERROR :Closing link: (u@h) [Quit: bye]")
            << Transcript{"log: :Closing link: (u@h) [Quit: bye]"};

        // Neither the command nor the channel depends on letter case: "privmsg" is traced in
        // capitals, and "#C" finds the window "#c".
        QTest::newRow("command and channel in other case")
            << QByteArray(":n!user privmsg #C :hi")
            << Transcript{"trace: PRIVMSG", "#c black: <n> hi"};
        QTest::newRow("message without colon") << QByteArray(":n!user PRIVMSG #c hi")
                                               << Transcript{"trace: PRIVMSG", "#c black: <n> hi"};
        // The text reaches the window letter for letter; tags are neither obeyed nor removed.
        QTest::newRow("markup is text")
            << QByteArray(":n!user PRIVMSG #c :<b>x</b> <img src=y>")
            << Transcript{"trace: PRIVMSG", "#c black: <n> <b>x</b> <img src=y>"};
        // A colour code takes its numbers with it, so "^C4,12red" leaves "red". A comma right
        // after a bare ^C belongs to the text, so "^C, ^C,x" leaves ", ,x".
        QTest::newRow("formatting codes are not shown")
            << caretBytes(":n!user PRIVMSG #c :^Bbold^B ^C4,12red^C, ^C,x^O")
            << Transcript{"trace: PRIVMSG", "#c black: <n> bold red, ,x"};
        // The user's nickname is compared exactly as a target, unlike channel names. "Me" is
        // therefore looked up as a channel, which fails, and the whole line is logged with the
        // error; the trace entry is there nonetheless.
        QTest::newRow("nickname in other case is no private message")
            << QByteArray(":n!user PRIVMSG Me :psst")
            << Transcript{"log: --- List index out of bounds: :n!user PRIVMSG Me :psst",
                          "trace: PRIVMSG"};
        // The lone byte \xe9 is not valid UTF-8 at this place, yet it must reach the log as "é"
        // and not as a replacement character.
        QTest::newRow("failing line is logged as plain, decoded text")
            << QByteArray(":n!user PRIVMSG #zz :<b>caf\xe9</b>")
            << Transcript{QStringLiteral("log: --- List index out of bounds: :n!user PRIVMSG #zz "
                                         ":<b>caf\u00e9</b>"),
                          "trace: PRIVMSG"};
        // The row holds two lines, as "@#c" can be split into rank and channel only after the
        // server has announced STATUSMSG. The line goes to the window of #c, with the full target
        // behind the nickname to show that not everyone got it.
        QTest::newRow("message to the channel's ops")
            << QByteArray(":srv 005 me STATUSMSG=@+ :are supported\r\n:n!u PRIVMSG @#c :ops")
            << Transcript{"log: me STATUSMSG=@+ :are supported", "trace: PRIVMSG",
                          "#c black: <n:@#c> ops"};
        QTest::newRow("notice to the channel's voiced")
            << QByteArray(":srv 005 me STATUSMSG=@+ :are supported\r\n:n!u NOTICE +#c :all")
            << Transcript{"log: me STATUSMSG=@+ :are supported", "trace: NOTICE",
                          "#c black: -n:+#c- all"};
        // The literal is split after \x01 because a hex escape takes in as many hex digits as
        // follow: "\x01ACTION" would read "AC" as part of the number. The same goes for
        // CLIENTINFO, FINGER and FOO below, while PING and VERSION begin with no hex digit.
        QTest::newRow("action to the channel's ops")
            << QByteArray(":srv 005 me STATUSMSG=@ :are supported\r\n"
                          ":n!u PRIVMSG @#c :\x01"
                          "ACTION nods\x01")
            << Transcript{"log: me STATUSMSG=@ :are supported", "trace: PRIVMSG",
                          "#c black: * n:@#c nods"};
        // With nothing announced, "@#c" is one channel name, and no window has it.
        QTest::newRow("no rank prefixes unless announced")
            << QByteArray(":n!u PRIVMSG @#c :ops")
            << Transcript{"log: --- List index out of bounds: :n!u PRIVMSG @#c :ops",
                          "trace: PRIVMSG"};
        QTest::newRow("notice to a channel")
            << QByteArray(":n!user NOTICE #c :hear ye")
            << Transcript{"trace: NOTICE", "#c black: -n- hear ye"};
        // Unlike a private message, a notice to the user goes to the log even while channel
        // windows are open.
        QTest::newRow("notice to the user goes to the log")
            << QByteArray(":n!user NOTICE me :psst")
            << Transcript{"log: -n- psst", "trace: NOTICE"};
        QTest::newRow("notice to a channel without window")
            << QByteArray(":n!user NOTICE #zz :hi")
            << Transcript{"log: --- List index out of bounds: :n!user NOTICE #zz :hi",
                          "trace: NOTICE"};
        // The tags are cut off before the command is read. TAGMSG carries no text, so nothing is
        // logged or shown.
        QTest::newRow("typing notification only traces")
            << QByteArray("@+typing=active :n!user TAGMSG :#c") << Transcript{"trace: TAGMSG"};

        // An error that names a channel with a window is shown there too.
        const auto channelError = [](const char* name, const QByteArray& numeric,
                                     const QByteArray& text) {
            // The same text is expected twice: in the log with the reply's parameters, and in red
            // in the channel's window without them.
            QTest::newRow(name) << ":srv " + numeric + " me #c :" + text
                                << Transcript{"log: me #c :" + text, "#c red: --- " + text};
        };
        channelError("442 not on the channel", "442", "You're not on that channel");
        channelError("473 invitation only", "473", "Cannot join channel (+i)");
        channelError("474 banned", "474", "Cannot join channel (+b)");
        channelError("475 wrong key", "475", "Cannot join channel (+k)");
        channelError("471 full", "471", "Cannot join channel (+l)");
        channelError("404 cannot send", "404", "Cannot send to channel");
        channelError("403 no such channel", "403", "No such channel");
        channelError("477 registered nicknames only", "477", "You need a registered nickname");
        // Here the channel is the third parameter, not the second. The nickname before it is put
        // in front of the text, as the window's line would otherwise not say whom it is about.
        QTest::newRow("441 names a nickname, then the channel")
            << QByteArray(":srv 441 me erin #c :They aren't on that channel")
            << Transcript{"log: me erin #c :They aren't on that channel",
                          "#c red: --- erin: They aren't on that channel"};
        QTest::newRow("error naming the channel in other case")
            << QByteArray(":srv 482 me #C :You're not channel operator")
            << Transcript{"log: me #C :You're not channel operator",
                          "#c red: --- You're not channel operator"};
        // A missing window is no failure for a numeric reply, whereas a PRIVMSG to #zz logs an
        // error: a reply may well be about a channel the user is not in.
        QTest::newRow("error about a channel without window is only logged")
            << QByteArray(":srv 403 me #zz :No such channel")
            << Transcript{"log: me #zz :No such channel"};
        // The parameters before the text are searched for a channel, the text itself is not;
        // otherwise "try #c" would bring a line about zed into the window of #c.
        QTest::newRow("error naming the channel only in its text is only logged")
            << QByteArray(":srv 401 me zed :No such nick, try #c")
            << Transcript{"log: me zed :No such nick, try #c"};
        // Names a channel with a window, like the errors above, but 324 is an ordinary reply. The
        // number decides, not the channel name alone.
        QTest::newRow("reply that is no error is only logged")
            << QByteArray(":srv 324 me #c +nt") << Transcript{"log: me #c +nt"};

        QTest::newRow("topic on joining")
            << QByteArray(":srv 332 me #c :release on friday")
            << Transcript{"log: me #c :release on friday", "#c red: --- Topic: release on friday"};
        // The setter may come with an address, which is cut at the "!": "setter!u@h" is shown as
        // "setter". The time stays in the log line and is left out of the window.
        QTest::newRow("who set the topic")
            << QByteArray(":srv 333 me #c setter!u@h 1700000000")
            << Transcript{"log: me #c setter!u@h 1700000000", "#c red: --- Topic set by setter"};
        QTest::newRow("topic setter given as a nickname")
            << QByteArray(":srv 333 me #C setter 1700000000")
            << Transcript{"log: me #C setter 1700000000", "#c red: --- Topic set by setter"};
        QTest::newRow("topic of a channel without window is only logged")
            << QByteArray(":srv 332 me #zz :elsewhere") << Transcript{"log: me #zz :elsewhere"};
        // A change made while the user is in the channel arrives as a command, so it names who
        // made it and adds nothing to the log, unlike the 332 reply above.
        QTest::newRow("topic change")
            << QByteArray(":n!u@h TOPIC #c :new and improved")
            << Transcript{"trace: TOPIC", "#c red: --- n sets the topic: new and improved"};
        // An empty text is a topic taken away; the line is shown with its label and closing blank
        // and nothing after it.
        QTest::newRow("topic cleared")
            << QByteArray(":n!u@h TOPIC #c :")
            << Transcript{"trace: TOPIC", "#c red: --- n sets the topic: "};
        // For the TOPIC command a channel without window is a failure and is logged as one, while
        // the 332 reply for such a channel is merely logged.
        QTest::newRow("topic change without window")
            << QByteArray(":n!u TOPIC #zz :x")
            << Transcript{"log: --- List index out of bounds: :n!u TOPIC #zz :x", "trace: TOPIC"};

        // The new nickname goes to the end of the list, behind "y"; the list is not sorted again.
        QTest::newRow("join") << QByteArray(":j!user@host JOIN :#c")
                              << Transcript{"trace: JOIN",
                                            "#c red: --- j(user@host ) Joined the channel",
                                            "nicks #c: me @n y j"};
        // The "@" is part of the nickname in a JOIN prefix and must not be taken for a rank. The
        // account and real name behind the channel are not shown here; userDetails() checks what
        // becomes of them.
        QTest::newRow("extended join by a nickname that reads as ranked")
            << QByteArray(":@j!u@h JOIN #c acc :Real Name")
            << Transcript{"trace: JOIN", "#c red: --- @j(u@h ) Joined the channel",
                          "nicks #c: me @n y @j"};
        QTest::newRow("join without colon")
            << QByteArray(":j!u JOIN #c")
            << Transcript{"trace: JOIN", "#c red: --- j(u ) Joined the channel",
                          "nicks #c: me @n y j"};
        // No window is opened and no line is shown yet: the window comes with the 353 reply, which
        // brings the members along.
        QTest::newRow("own join waits for the names list")
            << QByteArray(":me!user JOIN :#x") << Transcript{"trace: JOIN"};

        // The reason is accepted but not shown: the line is the same with ":bye" as without it.
        QTest::newRow("part with reason")
            << QByteArray(":y!user PART #c :bye")
            << Transcript{"trace: PART", "#c red: --- y(user ) Left the channel",
                          "nicks #c: me @n"};
        // The prefix names "n" while the list holds "@n", so the entry has to be found with its
        // rank set aside.
        QTest::newRow("part of an op")
            << QByteArray(":n!user PART #c")
            << Transcript{"trace: PART", "#c red: --- n(user ) Left the channel", "nicks #c: me y"};
        QTest::newRow("part with colon")
            << QByteArray(":y!user PART :#c")
            << Transcript{"trace: PART", "#c red: --- y(user ) Left the channel",
                          "nicks #c: me @n"};
        // The line is shown, but no "nicks" entry follows, as the list has not changed.
        QTest::newRow("part of someone not listed")
            << QByteArray(":z!user PART #c :bye")
            << Transcript{"trace: PART", "#c red: --- z(user ) Left the channel"};

        // Only #a lists x, so only that window gets the line and a shorter list. The blank after
        // "Quit" stands before a reason that is empty here.
        QTest::newRow("quit without reason keeps the blank")
            << QByteArray(":x!user QUIT")
            << Transcript{"trace: QUIT", "#a red: --- x(user ) Quit ", "nicks #a: me n"};
        // The user's own quit is traced and nothing more: no window gets a line, and no list
        // changes.
        QTest::newRow("own quit") << QByteArray(":me!user QUIT :bye") << Transcript{"trace: QUIT"};

        // A names reply leaves two traces, the channel and the names as received. The blank at the
        // end must not add an empty entry, and neither must the double blank in the next row.
        QTest::newRow("names list with trailing blank")
            << QByteArray(":srv 353 me = #d :me a b ")
            << Transcript{"trace: #d", "trace: :me a b ", "opened #d", "nicks #d: me a b"};
        QTest::newRow("empty word is no nickname")
            << QByteArray(":srv 353 me = #d :me  a ")
            << Transcript{"trace: #d", "trace: :me  a ", "opened #d", "nicks #d: me a"};
        QTest::newRow("names list without colon")
            << QByteArray(":srv 353 me = #d me")
            << Transcript{"trace: #d", "trace: me", "opened #d", "nicks #d: me"};
        // The list of #c from the set-up is complete, so this reply starts a new one: "@n" and "y"
        // are gone, not joined by "z". There is no "opened" entry, as the window is already there.
        QTest::newRow("new names list replaces a finished one")
            << QByteArray(":srv 353 me = #c :me z")
            << Transcript{"trace: #c", "trace: :me z", "nicks #c: me z"};

        // The entry is renamed where it stands, so the order of the list is kept.
        QTest::newRow("nickname change without colon")
            << QByteArray(":x!user NICK xx")
            << Transcript{"trace: NICK", "#a red: --- x is now known as xx", "nicks #a: me n xx"};
        QTest::newRow("kick") << QByteArray(":op!u KICK #c y :behave")
                              << Transcript{"trace: KICK",
                                            "#c red: --- y was kicked by op (behave)",
                                            "nicks #c: me @n"};
        // Each letter takes its own parameter in turn: -o takes "n" and +k takes "secret". If k
        // were not known to take one, later parameters would shift; here "@n" becomes "n" and "y"
        // stays as it was.
        QTest::newRow("op taken, key set in the same change")
            << QByteArray(":op!u MODE #c -o+k n secret")
            << Transcript{"trace: MODE", "#c red: --- op sets mode -o+k n secret",
                          "nicks #c: me n y"};
        // A prefix without user and host is a server's. Such a line is logged as well, and the
        // window says "the server" in place of a name.
        QTest::newRow("mode set by the server")
            << QByteArray(":srv MODE #c +o y")
            << Transcript{"log: #c +o y", "#c red: --- the server sets mode +o y",
                          "nicks #c: me @n @y"};
        QTest::newRow("action") << QByteArray(":n!u PRIVMSG #c :\x01"
                                              "ACTION waves\x01")
                                << Transcript{"trace: PRIVMSG", "#c black: * n waves"};
        // A private action has no window of its own, so each open channel window shows it, in the
        // highlight colour.
        QTest::newRow("private action")
            << QByteArray(":n!u PRIVMSG me :\x01"
                          "ACTION waves\x01")
            << Transcript{"trace: PRIVMSG", "#a highlight: * n waves", "#c highlight: * n waves"};
        // Answers go out as NOTICE, the CTCP convention that keeps two clients from answering each
        // other without end. The version macro is a string literal, joined with its neighbours
        // when compiled.
        QTest::newRow("version request is answered")
            << QByteArray(":n!u PRIVMSG me :\x01VERSION\x01")
            << Transcript{"trace: PRIVMSG",
                          "sent: NOTICE n :\x01VERSION Vesk " VESK_VERSION "\x01"};
        // The text is returned unchanged, since the asker works out the delay from it.
        QTest::newRow("ping request is echoed")
            << QByteArray(":n!u PRIVMSG me :\x01PING 1700000000 123\x01")
            << Transcript{"trace: PRIVMSG", "sent: NOTICE n :\x01PING 1700000000 123\x01"};
        // Two tolerances at once: the closing \x01 is missing and the word is in small letters.
        // The answer is written in full form, and it goes to n although the request went to the
        // channel.
        QTest::newRow("ping request without text")
            << QByteArray(":n!u PRIVMSG #c :\x01ping")
            << Transcript{"trace: PRIVMSG", "sent: NOTICE n :\x01PING\x01"};
        // The list is expected in alphabetical order; a request added to those the client handles
        // has to be added here too.
        QTest::newRow("clientinfo request lists the answered requests")
            << QByteArray(":n!u PRIVMSG me :\x01"
                          "CLIENTINFO\x01")
            << Transcript{"trace: PRIVMSG", "sent: NOTICE n :\x01"
                                            "CLIENTINFO ACTION CLIENTINFO PING TIME VERSION\x01"};
        // A request the client does not know is reported where it was sent, and nothing goes back.
        QTest::newRow("other requests to a channel are shown there, not answered")
            << QByteArray(":n!u PRIVMSG #c :\x01"
                          "FINGER\x01")
            << Transcript{"trace: PRIVMSG", "#c red: --- n sent a CTCP FINGER request"};
        // The request's name is put in capitals and the word behind it, "now", is left out of the
        // line.
        QTest::newRow("other requests to the user are shown as private lines")
            << QByteArray(":n!u PRIVMSG me :\x01source now\x01")
            << Transcript{"trace: PRIVMSG", "#a red: --- n sent a CTCP SOURCE request",
                          "#c red: --- n sent a CTCP SOURCE request"};
        // An answer to the user goes to the log alone, in words instead of raw \x01 bytes; sent to
        // a channel, as in the next row, it shows in that channel's window.
        QTest::newRow("ctcp reply to the user is logged plainly")
            << QByteArray(":n!u NOTICE me :\x01VERSION OtherClient 2.0\x01")
            << Transcript{"log: --- n replied to CTCP VERSION: OtherClient 2.0", "trace: NOTICE"};
        QTest::newRow("ctcp reply without text")
            << QByteArray(":n!u NOTICE #c :\x01PING\x01")
            << Transcript{"trace: NOTICE", "#c red: --- n replied to CTCP PING"};

        // Who is away is drawn in the lists, and shows no line.
        QTest::newRow("away is drawn in every list of the nickname")
            << QByteArray(":n!u@h AWAY :out for lunch")
            << Transcript{"trace: AWAY", "nicks #a: me n(away) x", "nicks #c: me @n(away) y"};
        // Of the two open channels only #c lists y, so one list changes.
        QTest::newRow("away without colon") << QByteArray(":y!u@h AWAY brb")
                                            << Transcript{"trace: AWAY", "nicks #c: me @n y(away)"};
        // In a 301 reply the first parameter is the user and the second is who is away; taking the
        // first would mark "me".
        QTest::newRow("away reply to a message")
            << QByteArray(":srv 301 me y :gone fishing")
            << Transcript{"log: me y :gone fishing", "nicks #c: me @n y(away)"};
        // The 306 reply names no one else, so it is the user who is away. That changes the status
        // and the user's entry in both lists.
        QTest::newRow("the user marked away")
            << QByteArray(":srv 306 me :You have been marked as being away")
            << Transcript{"log: me :You have been marked as being away", "status: away",
                          "nicks #a: me(away) n x", "nicks #c: me(away) @n y"};
        // Both status changes are recorded, but no "nicks" entry is expected: after the two lines
        // the lists are what they were before.
        QTest::newRow("the user back")
            << QByteArray(":srv 306 me :away\r\n:srv 305 me :back")
            << Transcript{"log: me :away", "log: me :back", "status: away", "status: back"};

        QTest::newRow("a bouncer's status message, as any private message")
            << QByteArray(":*status!znc@znc.in PRIVMSG me :Disconnected from IRC.")
            << Transcript{"trace: PRIVMSG", "#a highlight:  > *status > Disconnected from IRC.",
                          "#c highlight:  > *status > Disconnected from IRC."};

        // The user's own lines, as the server echoes them.
        QTest::newRow("own message to a channel")
            << QByteArray(":me!u@h PRIVMSG #c :hello with echo")
            << Transcript{"trace: PRIVMSG", "#c own: <me> hello with echo"};
        // Own lines have a shade of their own and are formatted like those of others.
        QTest::newRow("own action to a channel")
            << QByteArray(":me!u@h PRIVMSG #c :\x01"
                          "ACTION waves\x01")
            << Transcript{"trace: PRIVMSG", "#c own: * me waves"};
        QTest::newRow("own notice to a channel")
            << QByteArray(":me!u@h NOTICE #c :a channel notice")
            << Transcript{"trace: NOTICE", "#c own: -me- a channel notice"};
        QTest::newRow("own message to the channel's ops")
            << QByteArray(":srv 005 me STATUSMSG=@+ :are supported\r\n:me!u PRIVMSG @#c :ops")
            << Transcript{"log: me STATUSMSG=@+ :are supported", "trace: PRIVMSG",
                          "#c own: <me:@#c> ops"};
        // The target is bob and not the user, so the line shows where it went, "->bob<-". It is in
        // plain black: the user's own private line is no highlight.
        QTest::newRow("own message to a nickname")
            << QByteArray(":me!u@h PRIVMSG bob :a private line")
            << Transcript{"trace: PRIVMSG", "#a black: ->bob<- a private line",
                          "#c black: ->bob<- a private line"};
        QTest::newRow("own notice to a nickname")
            << QByteArray(":me!u@h NOTICE bob :a private notice")
            << Transcript{"trace: NOTICE", "#a black: ->-bob- a private notice",
                          "#c black: ->-bob- a private notice"};
        QTest::newRow("own action to a nickname")
            << QByteArray(":me!u@h PRIVMSG bob :\x01"
                          "ACTION waves\x01")
            << Transcript{"trace: PRIVMSG", "#a black: ->bob<- * me waves",
                          "#c black: ->bob<- * me waves"};
        // An own message whose window is missing must not fail as one from another user does; it
        // is logged with its target, so that what was said is still on record.
        QTest::newRow("own message to a channel without window")
            << QByteArray(":me!u@h PRIVMSG #zz :hi")
            << Transcript{"log: ->#zz<- hi", "trace: PRIVMSG"};
        // An echoed request must not be treated as one received, or the client would send an
        // answer to itself. The echo of an own answer in the next row is dropped in the same way.
        QTest::newRow("own CTCP request is neither shown nor answered")
            << QByteArray(":me!u@h PRIVMSG bob :\x01VERSION\x01") << Transcript{"trace: PRIVMSG"};
        QTest::newRow("own CTCP answer is not shown")
            << QByteArray(":me!u@h NOTICE bob :\x01VERSION Vesk 1\x01")
            << Transcript{"trace: NOTICE"};

        // The escape byte sits in front of the command, so the word is no known command and just
        // gets traced. The byte is written as the four characters \x1b, as a terminal showing the
        // trace would otherwise obey the sequence.
        QTest::newRow("control bytes are escaped in trace lines")
            << QByteArray(":n!user \x1b[2JPRIVMSG #c :x") << Transcript{"trace: \\x1b[2JPRIVMSG"};
    }

    void lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(Transcript, expected);
        // The break is added here, so a row of several lines holds only the breaks between them.
        // Without it the last line would wait in the receive buffer as unfinished.
        client->receive(line + "\r\n");
        QCOMPARE(client->takeTranscript(), expected);
    }

    // Invitations, the standard replies FAIL, WARN and NOTE, and what MONITOR watches: each one
    // line, where it belongs.
    void invitationsStandardRepliesAndMonitor_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Transcript>("expected");

        // The part of the line that is the same in each window; the rows put the window's name in
        // front.
        const QString invitation =
            QStringLiteral("red: --- alice invited you to #inv (/join #inv to accept)");
        // #inv has no window, and the user may have to act on the line, so both open windows show
        // it along with the command that accepts it.
        QTest::newRow("invitation to the user shows where private messages show")
            << QByteArray(":alice!a@h INVITE me :#inv")
            << Transcript{"trace: INVITE", "#a " + invitation, "#c " + invitation};
        QTest::newRow("invitation without colon")
            << QByteArray(":alice!a@h INVITE me #inv")
            << Transcript{"trace: INVITE", "#a " + invitation, "#c " + invitation};
        // The look-up ignores letter case and finds the window "#c", while the text keeps the
        // channel as the server wrote it, "#C".
        QTest::newRow("someone else invited shows in the channel's window")
            << QByteArray(":alice!a@h INVITE carol :#C")
            << Transcript{"trace: INVITE", "#c red: --- alice invited carol to #C"};
        // A missing window is no failure here; the same sentence goes to the log instead.
        QTest::newRow("someone else invited to a channel without window")
            << QByteArray(":alice!a@h INVITE carol #zz")
            << Transcript{"log: --- alice invited carol to #zz", "trace: INVITE"};

        // The words before the description are joined by blanks and set off from it by ": ".
        // Nothing else is shown, not even a trace.
        QTest::newRow("failure")
            << QByteArray(":srv FAIL SETNAME INVALID_REALNAME :Real name is too long")
            << Transcript{"log: --- Failed: SETNAME INVALID_REALNAME: Real name is too long"};
        // Of the words before the description, "#C" names an open window, so the line goes there
        // and not to the log. If no window fits, as in the next row, the log gets it.
        QTest::newRow("failure about a channel shows in its window only")
            << QByteArray(":srv FAIL CHATHISTORY INVALID_TARGET LATEST #C :Messages could not be "
                          "retrieved")
            << Transcript{"#c red: --- Failed: CHATHISTORY INVALID_TARGET LATEST #C: Messages "
                          "could not be retrieved"};
        QTest::newRow("failure about a channel without window")
            << QByteArray(":srv FAIL CHATHISTORY INVALID_TARGET LATEST #zz :Not retrieved")
            << Transcript{"log: --- Failed: CHATHISTORY INVALID_TARGET LATEST #zz: Not retrieved"};
        // "#c" has a window, but it is part of the description, which is not searched for a
        // channel.
        QTest::newRow("a channel named in the description only")
            << QByteArray(":srv FAIL JOIN CHANNEL_FULL :Cannot join #c")
            << Transcript{"log: --- Failed: JOIN CHANNEL_FULL: Cannot join #c"};
        // The last parameter is the description even without a colon: "bad" is set behind ": " and
        // not counted among the words before it.
        QTest::newRow("description without colon")
            << QByteArray(":srv FAIL MARKREAD INVALID_PARAMS bad")
            << Transcript{"log: --- Failed: MARKREAD INVALID_PARAMS: bad"};
        QTest::newRow("warning")
            << QByteArray(":srv WARN REHASH CERTS_EXPIRED :Certificate [x] has expired")
            << Transcript{"log: --- Warning: REHASH CERTS_EXPIRED: Certificate [x] has expired"};
        // The "*" in the command's place is kept like any other word, and the channel is still
        // found behind it.
        QTest::newRow("note about a channel")
            << QByteArray(":srv NOTE * OPER_MESSAGE #a :Services restart")
            << Transcript{"#a red: --- Note: * OPER_MESSAGE #a: Services restart"};

        // One reply can carry several nicknames separated by commas; each gets its own line, with
        // the address from the "!" on cut off.
        QTest::newRow("monitored nicknames online, with their addresses")
            << QByteArray(":srv 730 me :bob!b@h,erin!e@h")
            << Transcript{"log: --- bob is online", "log: --- erin is online"};
        QTest::newRow("monitored nickname online, without colon")
            << QByteArray(":srv 730 me bob") << Transcript{"log: --- bob is online"};
        QTest::newRow("monitored nickname offline")
            << QByteArray(":srv 731 me :erin") << Transcript{"log: --- erin is offline"};
        // The list stays one line, unlike the online and offline replies, with a blank set after
        // each comma.
        QTest::newRow("monitor list") << QByteArray(":srv 732 me :erin,bob")
                                      << Transcript{"log: --- MONITOR list: erin, bob"};
        QTest::newRow("end of the monitor list") << QByteArray(":srv 733 me :End of MONITOR list")
                                                 << Transcript{"log: --- End of the MONITOR list"};
        // The sentence is built from the limit, 30, and the nicknames refused; the server's own
        // text is not shown.
        QTest::newRow("monitor list full")
            << QByteArray(":srv 734 me 30 erin,bob :Monitor list is full.")
            << Transcript{"log: --- The MONITOR list is full at 30 nicknames: erin, bob not added"};
    }

    void invitationsStandardRepliesAndMonitor()
    {
        QFETCH(QByteArray, line);
        QFETCH(Transcript, expected);
        client->receive(line + "\r\n");
        QCOMPARE(client->takeTranscript(), expected);
    }

    // Tags in front of a line change nothing of what is done with it, asked for or not.
    void taggedLines_data()
    {
        // There is no column for the expected result: taggedLines() takes what the bare line does
        // as the measure.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("channel message") << QByteArray(":n!user PRIVMSG #c :hi me");
        QTest::newRow("join") << QByteArray(":j!user@host JOIN :#c");
        QTest::newRow("server reply") << QByteArray(":srv 001 me :Welcome");
        // The prefix has no colon, so finding where the tags end must not depend on a ":" coming
        // next.
        QTest::newRow("server reply without colon") << QByteArray("srv 332 me #c :topic");
        QTest::newRow("ping") << QByteArray("PING :tok");
        QTest::newRow("error") << QByteArray("ERROR :Closing link");
    }

    void taggedLines()
    {
        QFETCH(QByteArray, line);
        client->receive(line + "\r\n");
        const Transcript untagged = client->takeTranscript();
        // A fresh connection, because the first run has left its mark: after the join, for
        // example, j is already listed in #c and would show up in the second transcript's list.
        init();
        // The C++ text "\\s" sends the two characters \s, the tag escape for a blank. No real
        // blank stands inside the tags, so the first one ends them.
        client->receive("@time=2026-12-21T08:43:32.870Z;msgid=1;+example.com/x=a\\sb " + line +
                        "\r\n");
        QCOMPARE(client->takeTranscript(), untagged);
    }

    // Which lines name the user (as a word, in any letter case) or are for the user alone; those
    // are shown in the highlight colour and reported, the rest as before.
    void highlights_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Transcript>("shown");
        QTest::addColumn<QStringList>("highlights");

        // Going through typed parameters lets the rows give their lists in braces, also an empty
        // one, which the << of a row does not accept.
        const auto row = [](const char* name, const QByteArray& line, const Transcript& shown,
                            const QStringList& highlights) {
            QTest::newRow(name) << line << shown << highlights;
        };
        // A highlight is reported as window, nickname and text, "#c n: ...", apart from the line
        // in the window.
        row("nickname as a word", ":n!u PRIVMSG #c :hi me, how are you",
            {"#c highlight: <n> hi me, how are you"}, {"#c n: hi me, how are you"});
        row("in other case", ":n!u PRIVMSG #c :ME?", {"#c highlight: <n> ME?"}, {"#c n: ME?"});
        row("at the start", ":n!u PRIVMSG #c :me: look", {"#c highlight: <n> me: look"},
            {"#c n: me: look"});
        row("alone", ":n!u PRIVMSG #c me", {"#c highlight: <n> me"}, {"#c n: me"});
        // The marks around the word, "(", "@" and ")", cannot be part of a nickname, so they end
        // it like a blank.
        row("at the end after punctuation", ":n!u PRIVMSG #c :ask (@me)",
            {"#c highlight: <n> ask (@me)"}, {"#c n: ask (@me)"});
        // The codes around "me" do not hide it. The window's line has lost them, but the report
        // still holds the bytes \x02 as received.
        row("between formatting codes", caretBytes(":n!u PRIVMSG #c :^Bme^B ok"),
            {"#c highlight: <n> me ok"}, {QStringLiteral("#c n: \x02me\x02 ok")});
        row("inside another word", ":n!u PRIVMSG #c :meet me2 name",
            {"#c black: <n> meet me2 name"}, {});
        // The characters _ [ ] - ` { } and | may stand in nicknames, so "me_" or "[me]" is someone
        // else's name. A plain word boundary would match several of these.
        row("next to nickname characters", ":n!u PRIVMSG #c :me_ [me] me-x `me {me} me|",
            {"#c black: <n> me_ [me] me-x `me {me} me|"}, {});
        row("channel action",
            ":n!u PRIVMSG #c :\x01"
            "ACTION pokes Me\x01",
            {"#c highlight: * n pokes Me"}, {"#c n: pokes Me"});
        row("channel notice", ":n!u NOTICE #c :me, the vote", {"#c highlight: -n- me, the vote"},
            {"#c n: me, the vote"});
        // The text names the user, but the user wrote it, so nothing is reported.
        row("own message", ":me!u PRIVMSG #c :me again", {"#c own: <me> me again"}, {});
        // Shown in two windows but reported once, and without a window's name, as it belongs to
        // none.
        row("private message", ":n!u PRIVMSG me :psst",
            {"#a highlight:  > n > psst", "#c highlight:  > n > psst"}, {"n: psst"});
        row("private action",
            ":n!u PRIVMSG me :\x01"
            "ACTION waves\x01",
            {"#a highlight: * n waves", "#c highlight: * n waves"}, {"n: waves"});
        // A private notice counts as no highlight even when it names the user.
        row("private notice", ":n!u NOTICE me :hi me", {"log: -n- hi me"}, {});
    }

    void highlights()
    {
        QFETCH(QByteArray, line);
        QFETCH(Transcript, shown);
        QFETCH(QStringList, highlights);
        client->receive(line + "\r\n");
        // The lookahead keeps each entry that does not begin with "trace: ", which spares the rows
        // the trace lines.
        QCOMPARE(
            client->takeTranscript().filter(QRegularExpression(QStringLiteral("^(?!trace: )"))),
            shown);
        QCOMPARE(client->highlights, highlights);
    }

    // The nickname that counts is the one held now; with no channel window, a private message
    // shows in the log and is a highlight all the same.
    void highlightsFollowTheNicknameAndTheLog()
    {
        // The three lines come in one read and the first changes the nickname, so "me?" no longer
        // counts while "Me2?" does.
        client->receive(":me!u NICK :me2\r\n:n!u PRIVMSG #c :me?\r\n:n!u PRIVMSG #c :Me2?\r\n");
        QCOMPARE(client->highlights, QStringList{"#c n: Me2?"});

        // A second connection that has not been given the two channels, so it has no window at
        // all.
        RecordingConnection alone;
        alone.CurrentNick = "me";
        alone.receive(":n!u PRIVMSG me :psst\r\n");
        QCOMPARE(alone.takeTranscript(), (Transcript{"log:  > n > psst", "trace: PRIVMSG"}));
        QCOMPARE(alone.highlights, QStringList{"n: psst"});
    }

    void ownNicknameChangeFollowsTheServer()
    {
        client->receive(":me!u NICK :me2\r\n");
        QCOMPARE(client->CurrentNick, QByteArray("me2"));
        // The user's entry is renamed in its first place; it is not moved to the end as a newcomer
        // would be.
        QCOMPARE(client->channel(QStringLiteral("#a"))->nicks(), (QStringList{"me2", "n", "x"}));
    }

    // With multi-prefix a member listed with several ranks shows the highest and keeps the
    // others; with userhost-in-names the list tells each user's address.
    void namesListWithEveryRankAndTheAddress()
    {
        // After the list, a holds "@" and "+" and shows "@". Taking away the operator rank must
        // bring out the "+" beneath it; had only the highest rank been kept, a would be left with
        // none.
        client->receive(":srv 353 me = #d :me @+a!ua@ha ~+b!ub@hb\r\n:srv 366 me #d :End\r\n"
                        ":op!u MODE #d -o a\r\n");
        const RecordingChannel* channel = client->channel(QStringLiteral("#d"));
        QVERIFY(channel);
        QCOMPARE(channel->nicks(), (QStringList{"me", "+a", "~b"}));
        // The entry shows "~b", while the lower rank is still stored behind the highest.
        QCOMPARE(channel->state.member(2).ranks, QStringLiteral("~+"));
        // The directory holds nicknames without rank or address, so "@+a!ua@ha" is found as "a".
        const User* a = client->users->find(QStringLiteral("a"));
        QVERIFY(a && a->details);
        QCOMPARE(a->details->userName, QStringLiteral("ua"));
        QCOMPARE(a->details->host, QStringLiteral("ha"));
        QCOMPARE(a->nickname(), QStringLiteral("a"));
    }

    // A user is one for each nickname, however many channels list it: what a join tells of them
    // stays through a nickname change, and they are forgotten once no open channel lists them.
    void usersAreSharedByTheirChannels()
    {
        UserDirectory& users = *client->users;
        // The four are me, n, x and y. #a and #c hold six entries between them, as me and n are
        // listed in both.
        QCOMPARE(users.size(), 4);
        QCOMPARE(users.find(QStringLiteral("n"))->entries.size(), 2);

        // Joins both channels with the same address, then changes the nickname. The look-ups below
        // use "j2" for "J2": finding ignores letter case, and the nickname keeps the form the
        // server gave.
        client->receive(":j!ju@jh JOIN #a\r\n:j!ju@jh JOIN #c\r\n:j!ju@jh NICK :J2\r\n");
        QVERIFY(!users.find(QStringLiteral("j")));
        const User* renamed = users.find(QStringLiteral("j2"));
        QVERIFY(renamed);
        QCOMPARE(renamed->nickname(), QStringLiteral("J2"));
        QVERIFY(renamed->details);
        QCOMPARE(renamed->details->userName, QStringLiteral("ju"));
        QCOMPARE(renamed->details->host, QStringLiteral("jh"));
        QCOMPARE(renamed->entries.size(), 2);

        // J2 leaves #a, then the user leaves #c, which closes that window. This takes away the
        // last entries of J2 and y, while n keeps the one in #a; me, n and x remain.
        client->receive(":J2!ju@jh PART #a\r\n:me!u PART #c\r\n");
        QVERIFY(!users.find(QStringLiteral("j2")));
        QVERIFY(!users.find(QStringLiteral("y")));
        QCOMPARE(users.find(QStringLiteral("n"))->entries.size(), 1);
        QCOMPARE(users.size(), 3);
    }

    // What lines tell of a user besides the nickname, as "user@host, real name, account, away";
    // "-" where nothing was told.
    void userDetails_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("known"); // empty: the user is not known

        const auto row = [](const char* name, const QByteArray& lines, const char* nickname,
                            const char* known) {
            // Turns the plain literals into strings once for the rows below.
            QTest::newRow(name) << lines << QString::fromUtf8(nickname) << QString::fromUtf8(known);
        };
        row("extended join", ":j!ju@jh JOIN #c jacc :Jay Jay", "j", "ju@jh, Jay Jay, jacc, -");
        // "*" in place of an account means not logged in. That is knowledge, shown as "none", and
        // differs from "-", where the account was not told.
        row("extended join without account", ":j!ju@jh JOIN #c * :Jay", "j", "ju@jh, Jay, none, -");
        row("account tag on a join", "@account=jacc :j!ju@jh JOIN #c", "j", "ju@jh, -, jacc, -");
        // The "@" alone is an empty user name and host. The prefix n!nu@nh of a message does not
        // fill them in; in these rows they come from joins and host changes.
        row("account tag on a message", "@time=x;account=nacc :n!nu@nh PRIVMSG #c :hi", "n",
            "@, -, nacc, -");
        row("logging in", ":n!u@h ACCOUNT nacc", "n", "@, -, nacc, -");
        row("logging out", ":j!ju@jh JOIN #c jacc :Jay\r\n:j!ju@jh ACCOUNT *", "j",
            "ju@jh, Jay, none, -");
        row("real name change", ":j!ju@jh JOIN #c * :Jay\r\n:j!ju@jh SETNAME :Jay Renamed", "j",
            "ju@jh, Jay Renamed, none, -");
        row("host change", ":j!ju@jh JOIN #c\r\n:j!ju@jh CHGHOST nu :new.host", "j",
            "nu@new.host, -, -, -");
        row("host change without colon", ":j!ju@jh JOIN #c\r\n:j!ju@jh CHGHOST ~u new.host", "j",
            "~u@new.host, -, -, -");
        row("away", ":n!u@h AWAY :out for lunch", "n", "@, -, -, away: out for lunch");
        row("away reply", ":srv 301 me n :gone fishing", "n", "@, -, -, away: gone fishing");
        // AWAY without a text means back again; the earlier reason goes with it.
        row("back", ":n!u@h AWAY :out\r\n:n!u@h AWAY", "n", "@, -, -, -");
        // The text of a 306 reply is the server's wording and no reason the user gave, so the
        // reason stays empty after "away: ".
        row("the user away", ":srv 306 me :marked away", "me", "@, -, -, away: ");
        // The nickname changes last, so the address, real name, account and away reason must all
        // be found under the new one.
        row("what is known stays through a nickname change",
            ":j!ju@jh JOIN #c jacc :Jay\r\n:j!ju@jh AWAY :gone\r\n:j!ju@jh NICK :k", "k",
            "ju@jh, Jay, jacc, away: gone");
    }

    void userDetails()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, nickname);
        QFETCH(QString, known);
        client->receive(lines + "\r\n");
        const User* user = client->users->find(nickname);
        QCOMPARE(user != nullptr, !known.isEmpty());
        if (!user)
            return;
        // The details are held by pointer and need not exist for a user known by nickname alone,
        // so this is checked before they are read.
        QVERIFY(user->details);
        const UserDetails& details = *user->details;
        const auto told = [](const QString& text) {
            return text.isEmpty() ? QStringLiteral("-") : text;
        };
        // Three states: no value when nothing was told, an empty one when the user is known to be
        // logged out, and otherwise the account's name.
        const QString account = !details.account             ? QStringLiteral("-")
                                : details.account->isEmpty() ? QStringLiteral("none")
                                                             : *details.account;
        const QString away =
            details.away ? QStringLiteral("away: ") + details.awayReason : QStringLiteral("-");
        QCOMPARE(QStringList({details.userName + QLatin1Char('@') + details.host,
                              told(details.realName), account, away})
                     .join(QStringLiteral(", ")),
                 known);
    }

    // A host change is no part and no join: the user stays, with the new address.
    void hostChangeKeepsTheUser()
    {
        client->receive(":j!ju@jh JOIN #c\r\n");
        // Kept to compare addresses later: the user found after the host change must be the same
        // object, not one made anew.
        const User* joined = client->users->find(QStringLiteral("j"));
        client->takeTranscript();
        client->receive(":j!ju@jh CHGHOST ju :j.vhost.test\r\n");
        // No line in the window and no changed list, just the trace, after the join's own entries
        // were taken away above.
        QCOMPARE(client->takeTranscript(), Transcript{"trace: CHGHOST"});
        QCOMPARE(client->users->find(QStringLiteral("j")), joined);
        QCOMPARE(joined->details->host, QStringLiteral("j.vhost.test"));
    }

    // Who is away is drawn in each new list that names them: a channel opened later, an entry
    // renamed.
    void awayIsDrawnInNewEntries()
    {
        // Three steps in one read: n goes away, a new channel lists n, and n is renamed. #d never
        // saw the AWAY line, so its mark has to come from what is known of the user.
        client->receive(":n!u@h AWAY :gone\r\n:srv 353 me = #d :me n\r\n:n!u@h NICK :nn\r\n");
        QCOMPARE(client->channel(QStringLiteral("#d"))->nicks(), (QStringList{"me", "nn(away)"}));
        QCOMPARE(client->channel(QStringLiteral("#a"))->nicks(),
                 (QStringList{"me", "nn(away)", "x"}));
        QCOMPARE(client->takeTranscript().filter(QStringLiteral("members ")), QStringList());
    }

    // Finding a nickname ignores letter case and the ranks in front of the entry and of the
    // nickname looked for, and gives the first entry; here the server's ranks are "@" and "+".
    void findMember_data()
    {
        // The entries are put in by findMember(), and "position" counts them from 0; -1 stands for
        // not found.
        QTest::addColumn<QByteArray>("nick");
        QTest::addColumn<int>("position");
        QTest::newRow("exact") << QByteArray("alice") << 0;
        QTest::newRow("letter case ignored") << QByteArray("ALICE") << 0;
        // "@Bob" at 1 and "bob" at 3 both fit, and the first one is given.
        QTest::newRow("mode character ignored, first of two") << QByteArray("bob") << 1;
        QTest::newRow("mode character and letter case") << QByteArray("BoB") << 1;
        QTest::newRow("mode character in the name looked for") << QByteArray("@bob") << 1;
        // "@+eve" has two ranks in front, and both have to be skipped.
        QTest::newRow("several mode characters") << QByteArray("eve") << 5;
        // "~" is no rank of this server, so it belongs to the nickname "~dave": "dave" is not
        // found, and the next row finds the full name at 4.
        QTest::newRow("no mode of this server") << QByteArray("dave") << -1;
        QTest::newRow("no mode of this server, written out") << QByteArray("~dave") << 4;
        QTest::newRow("part of a nickname") << QByteArray("car") << -1;
        QTest::newRow("missing") << QByteArray("zed") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void findMember()
    {
        QFETCH(QByteArray, nick);
        QFETCH(int, position);
        // A channel by itself, with its own user directory and the ranks given directly, as no
        // server announces any here.
        RecordingChannel channel("#c", std::make_shared<UserDirectory>(), "@+");
        for (const char* entry : {"alice", "@Bob", "+carol", "bob", "~dave", "@+eve"})
            channel.state.addMember(entry);
        QCOMPARE(channel.state.findMember(nick), position);
    }

    // The topic comes between the user's join and the names list that opens the window; the
    // window opens with it. A topic of a channel the user has not joined opens nothing.
    void topicOnJoiningReachesTheNewWindow()
    {
        // The first topic comes before the join and is merely logged. The join is spelt "#D" and
        // the topic "#d", so the two must be matched without regard to letter case.
        client->receive(":srv 332 me #d :asked for\r\n"
                        ":me!u JOIN #D\r\n:srv 332 me #d :the topic\r\n"
                        ":srv 333 me #d op!u@h 1700000000\r\n:srv 353 me = #d :me op\r\n");
        // "asked for" appears in the log alone, while "the topic" and its setter are the first
        // lines of the new window.
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: me #d :asked for", "log: me #d :the topic",
                             "log: me #d op!u@h 1700000000", "trace: JOIN", "trace: #d",
                             "trace: :me op", "opened #d", "#d red: --- Topic: the topic",
                             "#d red: --- Topic set by op", "nicks #d: me op"}));
        // #d is left and joined again, this time without a topic reply. The window must open
        // empty: neither the old topic of #d nor the one of #e may turn up.
        client->receive(":srv 332 me #e :later\r\n:me!u PART #d\r\n:me!u JOIN #d\r\n"
                        ":srv 353 me = #d :me\r\n");
        QCOMPARE(client->channel(QStringLiteral("#d"))->lines, QStringList());
    }

    // After a kick the window stays; the names list of a rejoin fills it instead of a new one.
    void rejoinAfterKickReusesTheWindow()
    {
        // The reply after the kick fills the window kept from before, so the count stays at 2 and
        // the old members "@n" and "y" are gone.
        client->receive(":op!u KICK #c me :out\r\n:srv 353 me = #c :me op\r\n");
        QCOMPARE(client->channelCount(), 2);
        QCOMPARE(client->channel(QStringLiteral("#c"))->nicks(), (QStringList{"me", "op"}));
    }

    // A flood of requests gets one answer, not one each, whichever requests they are.
    void ctcpRequestsAreRateLimited()
    {
        // Four requests five times over make twenty in one read. The conversion to QByteArray is
        // needed for repeated(), and mixing the requests shows that the limit is shared and not
        // held for each kind.
        client->receive(QByteArray(":n!u PRIVMSG me :\x01VERSION\x01\r\n"
                                   ":n!u PRIVMSG me :\x01PING x\x01\r\n"
                                   ":n!u PRIVMSG me :\x01TIME\x01\r\n"
                                   ":n!u PRIVMSG me :\x01"
                                   "CLIENTINFO\x01\r\n")
                            .repeated(5));
        const QStringList sent = client->takeTranscript().filter(QStringLiteral("sent: "));
        QCOMPARE(sent.size(), 1);
    }

    // The time is the local time, the way mail headers give it.
    void timeRequestIsAnswered()
    {
        client->receive(":n!u PRIVMSG #c :\x01TIME\x01\r\n");
        const Transcript sent = client->takeTranscript().filter(QStringLiteral("sent: "));
        QCOMPARE(sent.size(), 1);
        // The time differs with each run, so its form is checked: English day and month names of
        // three letters, a day and clock of two digits each and an offset such as +0100. The
        // anchors and the \x01 on both sides make sure nothing else is sent.
        static const QRegularExpression answer(
            QStringLiteral("^sent: NOTICE n :\x01TIME [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                           "\\d{2}:\\d{2}:\\d{2} [+-]\\d{4}\x01$"));
        QVERIFY2(answer.match(sent[0]).hasMatch(), qPrintable(sent[0]));
    }

    // A names list split over several replies fills one window; after its end a new list starts
    // over.
    void namesListOverSeveralReplies()
    {
        // The user's name is in the first reply only; the second continues the list because no 366
        // has come between them.
        client->receive(":srv 353 me = #big :me a\r\n:srv 353 me = #big :b c\r\n"
                        ":srv 366 me #big :End\r\n");
        // One "opened" and one "nicks" entry stand for both replies, with the names in the order
        // received.
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: me #big :End", "trace: #big", "trace: :me a", "trace: #big",
                             "trace: :b c", "opened #big", "nicks #big: me a b c"}));
        QCOMPARE(client->channelCount(), 3);
    }

    // A netsplit of a thousand quits handled in turns is handled in parts, the lines after it
    // behind it, and ends as one call of the whole read leaves it: its count once, at the end.
    void closedBatchInTurnsIsHandledInParts()
    {
        // The thousand nicknames have to be members of #a first, or their quits would concern no
        // window.
        QByteArray split = ":srv 353 me = #a :me n x";
        for (int i = 0; i < 1000; ++i)
            split += " q" + QByteArray::number(i);
        split += "\r\n:srv 366 me #a :End\r\nBATCH +s netsplit a.net b.net\r\n";
        // The tag ties each quit to the batch opened above, so they can be counted as one netsplit
        // when it closes.
        for (int i = 0; i < 1000; ++i)
            split += "@batch=s :q" + QByteArray::number(i) + "!u QUIT :a.net b.net\r\n";
        split += "BATCH -s\r\n:n!u PRIVMSG #a :after the split\r\n";
        // The measure for the result: the same bytes handled in a single call. It needs the two
        // channels sent along, as init() prepares just the other connection.
        RecordingConnection atOnce;
        atOnce.CurrentNick = "me";
        atOnce.receive(twoChannelsOpened + split);

        int calls = 1;
        bool linesLeft = handleReceivedText(*client, split, Pace::InTurns);
        // The limit of ten keeps a handler that always reports lines left from hanging the test.
        while (linesLeft && calls < 10) {
            // Until the last part is done the window stays empty: no partial count, and above all
            // not the message behind the batch, which would then stand before the netsplit.
            QCOMPARE(client->channel(QStringLiteral("#a"))->lines, QStringList());
            // No new text; the call goes on with what the connection has kept from the read.
            linesLeft = handleReceivedText(*client, {}, Pace::InTurns);
            ++calls;
        }
        // The number depends on how much one turn handles, so a change of that share has to be
        // followed here.
        QCOMPARE(calls, 3);
        QCOMPARE(client->channel(QStringLiteral("#a"))->lines,
                 (QStringList{"red: --- Netsplit a.net b.net: 1000 quit",
                              "black: <n> after the split"}));
        QCOMPARE(client->channel(QStringLiteral("#a"))->lines,
                 atOnce.channel(QStringLiteral("#a"))->lines);
        QCOMPARE(client->channel(QStringLiteral("#a"))->nicks(), (QStringList{"me", "n", "x"}));
        // The batch is closed and handled to its end, so it must not go on counting lines as held.
        QCOMPARE(client->batches.heldLines, 0);
    }

    // A burst of joins handled in turns opens one window a call and leaves the rest of the read
    // for the next call; the channels end as one call of the whole read leaves them.
    void joinBurstInTurnsOpensOneWindowACall()
    {
        QByteArray burst;
        for (const QByteArray name : {"#d", "#e", "#f", "#g", "#h"}) {
            // The second names reply and the 366 come after the reply that opens the window, so
            // they may fall into a later call than the opening; the list must still end up whole.
            burst += ":me!u JOIN " + name + "\r\n:srv 332 me " + name + " :topic of " + name +
                     "\r\n:srv 353 me = " + name + " :me a\r\n:srv 353 me = " + name +
                     " :b\r\n:srv 366 me " + name + " :End\r\n:a!u PRIVMSG " + name + " :hi\r\n";
        }
        // One quit at the very end touches the five new channels at once, so it shows whether a
        // line was handled out of turn.
        burst += ":a!u QUIT :bye\r\n";
        RecordingConnection atOnce;
        atOnce.CurrentNick = "me";
        atOnce.receive(twoChannelsOpened + burst);

        // Begins with the count before the first call, so that each step from one number to the
        // next is one call.
        QList<int> openAfterEachCall{client->channelCount()};
        bool linesLeft = handleReceivedText(*client, burst, Pace::InTurns);
        openAfterEachCall.append(client->channelCount());
        while (linesLeft && openAfterEachCall.size() < 10) {
            linesLeft = handleReceivedText(*client, {}, Pace::InTurns);
            openAfterEachCall.append(client->channelCount());
        }
        // Five calls open a window each, from 3 to 7. The sixth handles what follows the last
        // opening and opens none, which gives the second 7.
        QCOMPARE(openAfterEachCall, (QList<int>{2, 3, 4, 5, 6, 7, 7}));
        QVERIFY(client->ReceiveBuffer.isEmpty());
        for (const QString name : {"#a", "#c", "#d", "#e", "#f", "#g", "#h"}) {
            QCOMPARE(client->channel(name)->lines, atOnce.channel(name)->lines);
            QCOMPARE(client->channel(name)->nicks(), atOnce.channel(name)->nicks());
        }
        // For the last channel the full result is written out, so the test does not rest on the
        // comparison with the other connection alone. "me b" shows both names replies joined and a
        // gone.
        QCOMPARE(client->channel(QStringLiteral("#h"))->lines,
                 (QStringList{"red: --- Topic: topic of #h", "black: <a> hi",
                              "red: --- a(u ) Quit :bye"}));
        QCOMPARE(client->channel(QStringLiteral("#h"))->nicks(), (QStringList{"me", "b"}));
    }

    // The channels asked for are joined at the welcome; those the keeper rejoins once the server
    // has answered the PING sent then, when all it sends for the registration has come.
    void welcomeJoinsTheChannelsAskedForAndRejoined()
    {
        // Two lists with different timing: #link goes out with the welcome, #a and #c wait for the
        // answer to the PING.
        client->channelsToJoin = {"#link"};
        client->channelsToRejoin = {"#a", "#c"};
        // The welcome is addressed to "me2" while the client thinks it is "me"; what the server
        // says here counts as the confirmed nickname.
        client->receive(":srv 001 me2 :Welcome\r\n:srv 376 me2 :End of /MOTD command.\r\n");
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: me2 :Welcome", "log: me2 :End of /MOTD command.",
                             "sent: JOIN #link", "sent: PING :rejoin"}));
        QCOMPARE(client->confirmedNick, QByteArray("me2"));
        // The token tells this answer from those to other PINGs. The server handles lines in
        // order, so by now what it sent for the registration has been received.
        client->receive(":srv PONG srv :rejoin\r\n");
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: --- Rejoining #a #c", "sent: JOIN #a", "sent: JOIN #c"}));
    }

    // A bouncer joins the channels it keeps for the client after the welcome: those are taken as
    // joined, and only the other windows are joined again.
    void rejoinLeavesWhatTheServerJoined_data()
    {
        // Whole lines with their breaks, sent right behind the welcome and before the PONG.
        QTest::addColumn<QByteArray>("afterWelcome");
        QTest::addColumn<Transcript>("rejoin"); // at the PONG
        const QByteArray joinedA = ":me!u@h JOIN #a\r\n:srv 353 me = #a :me n\r\n"
                                   ":srv 366 me #a :End of /NAMES list.\r\n";
        QTest::newRow("nothing joined: every window")
            << QByteArray(":srv 376 me :End of /MOTD command.\r\n")
            << Transcript{"log: --- Rejoining #a #c", "sent: JOIN #a", "sent: JOIN #c"};
        QTest::newRow("one joined by the server: the other")
            << joinedA << Transcript{"log: --- Rejoining #c", "sent: JOIN #c"};
        // The join alone counts, without a names list, and "#A" is taken for the window "#a".
        QTest::newRow("joined in other letter case")
            << QByteArray(":me!u@h JOIN :#A\r\n")
            << Transcript{"log: --- Rejoining #c", "sent: JOIN #c"};
        // With nothing left to rejoin, the log line is left out as well.
        QTest::newRow("all joined by the server: nothing") << joinedA + ":me!u@h JOIN #c\r\n"
                                                           << Transcript{};
        // The channel is still on the list of those to rejoin, but its window is gone by the time
        // the PONG comes, and the user's leaving must hold.
        QTest::newRow("a window closed meanwhile is not rejoined")
            << QByteArray(":me!u@h PART #c\r\n")
            << Transcript{"log: --- Rejoining #a", "sent: JOIN #a"};
        QTest::newRow("a channel with no window opens one, as any join")
            << QByteArray(":me!u@h JOIN #new\r\n:srv 353 me = #new :me\r\n"
                          ":srv 366 me #new :End of /NAMES list.\r\n")
            << Transcript{"log: --- Rejoining #a #c", "sent: JOIN #a", "sent: JOIN #c"};
        // Lines of a chathistory batch tell of the past: this join happened in an earlier session,
        // so #a still has to be joined.
        QTest::newRow("a join in history is none")
            << QByteArray(":srv BATCH +h chathistory #a\r\n@batch=h :me!u@h JOIN #a\r\n"
                          ":srv BATCH -h\r\n")
            << Transcript{"log: --- Rejoining #a #c", "sent: JOIN #a", "sent: JOIN #c"};
        // The join comes after the end of the message of the day, so deciding at the 376 reply
        // would be too early and would join #a a second time.
        QTest::newRow("as ZNC joins its channel, after the MOTD, with its playback")
            << QByteArray(":irc.inspircd.test 376 me :End of message of the day.\r\n"
                          ":me!alice@127.0.0.1 JOIN #a\r\n"
                          ":irc.inspircd.test 353 me = #a :@me bob\r\n"
                          ":irc.inspircd.test 366 me #a :End of /NAMES list.\r\n"
                          ":***!znc@znc.in PRIVMSG #a :Buffer Playback...\r\n"
                          ":bob!bob@127.0.0.1 PRIVMSG #a :[08:49:32] buffered line 1\r\n"
                          ":***!znc@znc.in PRIVMSG #a :Playback Complete.\r\n")
            << Transcript{"log: --- Rejoining #c", "sent: JOIN #c"};
    }

    void rejoinLeavesWhatTheServerJoined()
    {
        QFETCH(QByteArray, afterWelcome);
        QFETCH(Transcript, rejoin);
        client->channelsToRejoin = {"#a", "#c"};
        client->receive(":srv 001 me :Welcome back\r\n" + afterWelcome);
        // Just looked for, as the other entries differ from row to row. Taking the transcript here
        // also leaves the next comparison with what the PONG brings about.
        QVERIFY(client->takeTranscript().contains(QStringLiteral("sent: PING :rejoin")));
        client->receive(":srv PONG srv :rejoin\r\n");
        QCOMPARE(client->takeTranscript(), rejoin);
        // Answered once: a second PONG rejoins nothing.
        client->receive(":srv PONG srv :rejoin\r\n");
        QCOMPARE(client->takeTranscript(), Transcript{});
    }

    // The keeper is handed what the client has a use for of the server's list once its last
    // line is in; every CAP line and a 421 are logged.
    void keeperIsHandedTheWholeList()
    {
        client->negotiation.begin(*client, std::nullopt);
        // The "*" before the first list says that more follows, so the list is handed over once,
        // after the second line, and not in two halves.
        client->receive(":srv CAP * LS * :multi-prefix\r\n:srv CAP * LS :sts=port=6697\r\n"
                        ":srv 421 * CAP :Unknown command\r\n");
        QCOMPARE(client->capabilitiesLists,
                 (QList<QList<QByteArray>>{{"multi-prefix", "sts=port=6697"}}));
        // Of the two capabilities only multi-prefix is asked for. The sts entry is an
        // announcement, handed on with its value and not requested.
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: * CAP :Unknown command", "sent: CAP LS 302",
                             "sent: CAP REQ :multi-prefix"}));
    }

    void lineBreaks_data()
    {
        // Brings the columns "reads" and "expected" along with its rows, so it comes before the
        // rows added here.
        addSharedLineBreakRows();
        QTest::newRow("line feeds alone") << QList<QByteArray>{":srv 001 me :a\n:srv 002 me :b\n"}
                                          << Transcript{"log: me :a", "log: me :b"};
        QTest::newRow("carriage returns alone")
            << QList<QByteArray>{":srv 001 me :a\r:srv 002 me :b\r"}
            << Transcript{"log: me :a", "log: me :b"};
    }

    void lineBreaks()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(Transcript, expected);
        // Each element is one read of its own, so a row can cut the text at any byte; the
        // comparison follows after the last one.
        for (const QByteArray& read : reads)
            client->receive(read);
        QCOMPARE(client->takeTranscript(), expected);
    }

    // After a line that fails, the lines behind it are handled at once, not at the next read.
    void errorDoesNotHoldBackLaterLines()
    {
        client->receive(":n!u PRIVMSG #nowhere :lost\r\n:n!u PART #gone\r\n"
                        ":n!u PRIVMSG #c :kept\r\n");
        // The two failures are logged with the line that caused them, and the message behind them
        // still reaches #c in the same read. The traces show that each command was begun.
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: --- List index out of bounds: :n!u PRIVMSG #nowhere :lost",
                             "log: --- List index out of bounds: :n!u PART #gone", "trace: PRIVMSG",
                             "trace: PART", "trace: PRIVMSG", "#c black: <n> kept"}));
    }

    // The server's answer to the lag check is no news, but the keeper hears of it; any other
    // PONG is logged.
    void onlyTheLagCheckAnswerIsNotLogged()
    {
        // Servers give the token with or without their name before it. Both forms count as
        // answers, which makes two, and the one with another token is logged.
        client->receive(":srv PONG srv :lag-check\r\n:srv PONG srv :other\r\n"
                        ":srv PONG :lag-check\r\n");
        QCOMPARE(client->takeTranscript(), Transcript{"log: srv :other"});
        QCOMPARE(client->lagCheckAnswers, 2);
    }

    // With no channel window of the connection open, what is sent to the user goes to the log.
    void privateLinesWithoutChannelWindow_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("logged");
        QTest::newRow("message") << QByteArray(":n!u PRIVMSG me :psst") << " > n > psst";
        QTest::newRow("action") << QByteArray(":n!u PRIVMSG me :\x01"
                                              "ACTION waves\x01")
                                << "* n waves";
        QTest::newRow("notice") << QByteArray(":n!u NOTICE me :hi") << "-n- hi";
        QTest::newRow("invitation")
            << QByteArray(":n!u INVITE me #x") << "--- n invited you to #x (/join #x to accept)";
    }

    void privateLinesWithoutChannelWindow()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, logged);
        // Leaving a channel closes its window, so after these two lines none is open.
        client->receive(":me!u PART #a\r\n:me!u PART #c\r\n");
        client->takeTranscript();
        client->receive(line + "\r\n");
        // The filter drops the trace; comparing the whole list makes sure the line is logged once
        // and not once for each window.
        QCOMPARE(client->takeTranscript().filter(QStringLiteral("log: ")),
                 QStringList{QStringLiteral("log: ") + logged});
    }

    // What is said between the user and one nickname is handed on for the log of that
    // conversation, whether a channel window shows it or the log; what is said in a channel is
    // not, nor is what the client answers by itself.
    void conversationLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Each entry is the other nickname, a colon and the line as a window shows it.
        QTest::addColumn<QStringList>("conversation");
        QTest::newRow("message") << QByteArray(":n!u PRIVMSG me :psst")
                                 << QStringList{"n:  > n > psst"};
        QTest::newRow("action") << QByteArray(":n!u PRIVMSG me :\x01"
                                              "ACTION waves\x01")
                                << QStringList{"n: * n waves"};
        QTest::newRow("notice") << QByteArray(":n!u NOTICE me :hi") << QStringList{"n: -n- hi"};
        QTest::newRow("CTCP request not answered")
            << QByteArray(":n!u PRIVMSG me :\x01"
                          "FOO\x01")
            << QStringList{"n: --- n sent a CTCP FOO request"};
        // Kept under the nickname of the one who invites, not under the channel.
        QTest::newRow("invitation")
            << QByteArray(":n!u INVITE me #x")
            << QStringList{"n: --- n invited you to #x (/join #x to accept)"};
        QTest::newRow("invitation of someone else")
            << QByteArray(":n!u INVITE z #c") << QStringList{};
        // Request and answer are between the two clients, so the conversation gets neither; a
        // request that is not answered, above, does leave a line.
        QTest::newRow("CTCP request answered") << QByteArray(":n!u PRIVMSG me :\x01"
                                                             "VERSION\x01")
                                               << QStringList{};
        QTest::newRow("CTCP reply") << QByteArray(":n!u NOTICE me :\x01"
                                                  "VERSION x 1\x01")
                                    << QStringList{};
        QTest::newRow("channel message") << QByteArray(":n!u PRIVMSG #c :hi") << QStringList{};
        QTest::newRow("channel notice") << QByteArray(":n!u NOTICE #c :hi") << QStringList{};
        QTest::newRow("CTCP request to a channel") << QByteArray(":n!u PRIVMSG #c :\x01"
                                                                 "FOO\x01")
                                                   << QStringList{};
        // For a line of the user's own the conversation is named by the target, bob, and not by
        // the sender.
        QTest::newRow("own message to a nickname, echoed")
            << QByteArray(":me!u PRIVMSG bob :hi") << QStringList{"bob: ->bob<- hi"};
        QTest::newRow("own notice to a nickname, echoed")
            << QByteArray(":me!u NOTICE bob :hi") << QStringList{"bob: ->-bob- hi"};
    }

    void conversationLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, conversation);
        client->receive(line + "\r\n");
        QCOMPARE(client->conversationLines, conversation);
    }

    // One megabyte without a line break is dropped with one log line, and so is the rest of
    // that line; the lines after it are handled.
    void overlongLineIsDropped()
    {
        // Sixteen pieces of 65536 bytes make exactly 1048576, which is still allowed; the
        // seventeenth goes over. The last three show that the rest is dropped without a second log
        // line.
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 20; ++i)
            client->receive(chunk);
        // The text before the first break still belongs to the long line and must go with it;
        // handling starts again behind that break.
        client->receive("tail of the long line\r\n:srv 001 me :after\r\n");
        QCOMPARE(
            client->takeTranscript(),
            (Transcript{"log: --- Dropped a line longer than 1048576 bytes", "log: me :after"}));
        QVERIFY(client->ReceiveBuffer.isEmpty());
    }

    // Before the welcome a refused nickname is followed by the stored ones that are not empty,
    // in turn, then by the one the user types, asked again at every refusal and answered before
    // the next. No answer sends nothing: "NICK" alone is refused by every server.
    void nicknameSequence_data()
    {
        QTest::addColumn<QList<QByteArray>>(
            "stored"); // Nick2 and Nick3, empty as the setup stores them
        QTest::addColumn<QList<QByteArray>>("answers"); // an empty one for a box cancelled
        QTest::addColumn<int>("refusals");
        QTest::addColumn<Transcript>("expected");
        QTest::addColumn<QByteArray>("nick");
        const QString refused = QStringLiteral("log: * me :Nickname is already in use");
        // Logged after an empty answer, so that the user learns how to go on.
        const QString waits =
            QStringLiteral("log: --- No nickname: the connection waits for /nick");
        const QString prompt = QStringLiteral("prompt: nickname");
        // Two refusals use up the stored nicknames, and the third brings the prompt. The three log
        // lines stand first because the transcript is grouped by kind.
        QTest::newRow("both stored, then the prompt")
            << QList<QByteArray>{"me2", "me3"} << QList<QByteArray>{"typed"} << 3
            << Transcript{refused,
                          refused,
                          refused,
                          "sent: NICK me2",
                          "sent: NICK me3",
                          "sent: NICK typed",
                          prompt}
            << QByteArray("typed");
        QTest::newRow("empty stored nicknames are skipped")
            << QList<QByteArray>{"", ""} << QList<QByteArray>{"typed"} << 1
            << Transcript{refused, "sent: NICK typed", prompt} << QByteArray("typed");
        // A single refusal passes over the empty Nick2 and sends Nick3 at once, without a prompt.
        QTest::newRow("an empty second one is skipped")
            << QList<QByteArray>{"", "me3"} << QList<QByteArray>{} << 1
            << Transcript{refused, "sent: NICK me3"} << QByteArray("me3");
        // The current nickname stays "me", as nothing else was sent.
        QTest::newRow("empty answer sends nothing")
            << QList<QByteArray>{"", ""} << QList<QByteArray>{""} << 1
            << Transcript{refused, waits, prompt} << QByteArray("me");
        // The empty answer does not end the asking: the second refusal prompts again, and the
        // answer to that one is sent.
        QTest::newRow("asked again at every refusal")
            << QList<QByteArray>{"", ""} << QList<QByteArray>{"", "late"} << 2
            << Transcript{refused, waits, refused, "sent: NICK late", prompt, prompt}
            << QByteArray("late");
    }

    void nicknameSequence()
    {
        QFETCH(QList<QByteArray>, stored);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, refusals);
        QFETCH(Transcript, expected);
        QFETCH(QByteArray, nick);
        // The keys are the numbers of Nick2 and Nick3.
        client->storedNicknames = {{2, stored.value(0)}, {3, stored.value(1)}};
        for (int refusal = 0; refusal < refusals; ++refusal) {
            client->receive(":srv 433 * me :Nickname is already in use\r\n");
            // receive() returns while the question is still open, so the answer is given here,
            // between two refusals, in the way a box closed later would give it.
            if (client->nicknameAsked) {
                QVERIFY(!answers.isEmpty());
                client->answerNickname(answers.takeFirst());
            }
        }
        // An answer left over would mean that the client asked less often than the row says.
        QVERIFY(answers.isEmpty());
        QCOMPARE(client->takeTranscript(), expected);
        QCOMPARE(client->CurrentNick, nick);
    }

    // A refusal that asks the user holds nothing back: the lines behind it are handled at once,
    // a PING among them answered, and the nickname goes out when the answer comes.
    void linesBehindTheRefusalAreNotHeldBack()
    {
        // Puts the sequence behind the stored nicknames, so that the first refusal leads straight
        // to the prompt.
        client->NickAttempt = 3;
        client->receive(":srv 433 * me :in use\r\nPING :cookie\r\n:n!u PRIVMSG #c :behind\r\n");
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: * me :in use", "trace: PRIVMSG", "sent: PONG :cookie",
                             "prompt: nickname", "#c black: <n> behind"}));
        // While the question is open the nickname is still the refused one; it changes with the
        // answer.
        QCOMPARE(client->CurrentNick, QByteArray("me"));
        client->answerNickname("late");
        QCOMPARE(client->takeTranscript(), Transcript{"sent: NICK late"});
        QCOMPARE(client->CurrentNick, QByteArray("late"));
    }

    void normalisation_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QByteArray>("normalised");
        QTest::newRow("pairs stay") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone feed") << QByteArray("a\nb") << QByteArray("a\r\nb");
        QTest::newRow("lone return") << QByteArray("a\rb") << QByteArray("a\r\nb");
        // A feed followed by a return is no pair, so each of them is a break and an empty line
        // lies between.
        QTest::newRow("reversed pair") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
        // The first return stands alone, and the second forms a pair with the feed: two breaks,
        // not three and not one.
        QTest::newRow("return then pair") << QByteArray("\r\r\n") << QByteArray("\r\n\r\n");
    }

    void normalisation()
    {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, normalised);
        // Calls the function directly, apart from any connection, so a failure here points to the
        // breaks and not to the handlers.
        QCOMPARE(normaliseLineBreaks(read), normalised);
    }

private:
    // Holds everything a test changes; init() replaces it for each row, so no row depends on the
    // one before.
    std::unique_ptr<RecordingConnection> client;
};

// The recording connection stands in for windows and network, so a plain core application is
// enough and the tests need no display.
QTEST_GUILESS_MAIN(InboundTest)
#include "tst_inbound.moc"
