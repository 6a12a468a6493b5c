/*
 * Feeds canned server lines to a RecordingConnection and compares what its negotiation logs,
 * traces and sends with a transcript written out by hand. Each test calls negotiation.begin(),
 * which sends CAP LS 302, hands over the replies through receive(), and then reads the outcome
 * from takeTranscript(), from capabilityEnabled() or from the counters and lists the connection
 * keeps. The functions ending in _data fill the tables whose rows Qt Test passes one by one to the
 * function of the same name. The expected transcripts hold the logged lines first, then the
 * traced, then the sent, so they fix the order within each kind but not between the kinds.
 */
#include "protocol/InboundLines.h"
#include "protocol/testing/RecordingConnection.h"

#include <QTest>

using Transcript = QStringList;
using Replies = QList<QByteArray>;

// addColumn and QFETCH carry SaslLogin through Qt's meta-type system, which learns of a custom
// type by this declaration. It has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(SaslLogin)

namespace {

// Account, mechanism and password, in that order: the account appears in the log lines, the
// mechanism in the first AUTHENTICATE, and the password in the payload below.
const SaslLogin plain{"alice", "PLAIN", "s3cret"};
// No password, since EXTERNAL answers the go-ahead with an empty response.
const SaslLogin external{"alice", "EXTERNAL", {}};
// base64 of "alice NUL alice NUL s3cret"
const QString plainPayload = QStringLiteral("YWxpY2UAYWxpY2UAczNjcmV0");

// The start of the line logged for a login that was begun and then failed; the reason follows it.
// Logins given up before AUTHENTICATE are logged as "Not logged in as alice" instead.
const QString failureLine = QStringLiteral("log: --- Logging in as alice failed: ");

// The lines as one read, each ended with CR LF.
QByteArray read(const Replies& replies)
{
    QByteArray bytes;
    for (const QByteArray& reply : replies)
        bytes += reply + "\r\n";
    return bytes;
}

} // namespace

// The capability negotiation and the SASL login, against a connection without a socket: the
// server's replies in, what the client logs, traces and sends out.
class SaslTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row as well as before each test without a table, so no
    // transcript, counter or enabled capability carries over. The nick is the one that most
    // numeric replies below are addressed to.
    void init()
    {
        client = std::make_unique<RecordingConnection>();
        client->CurrentNick = "me";
    }

    void cleanup() { client.reset(); }

    void exchange_data()
    {
        QTest::addColumn<SaslLogin>("login");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<Transcript>("expected");

        // Everything sent up to the credentials when sasl is the one capability asked for. CAP END
        // is left out, because some rows stop before the server has answered the credentials.
        const Transcript plainSent{"sent: CAP LS 302", "sent: CAP REQ :sasl",
                                   "sent: AUTHENTICATE PLAIN",
                                   "sent: AUTHENTICATE " + plainPayload};
        // The trace has to show asterisks in place of the payload, as base64 can be decoded by
        // whoever reads it. The mechanism's name is traced in full.
        const Transcript plainTraced{"trace: AUTHENTICATE PLAIN", "trace: AUTHENTICATE ****"};

        // The capabilities line stands between the texts of the 900 and the 903: the 900 is merely
        // logged, while the 903 closes the negotiation, and that summary is logged before the
        // 903's own text.
        QTest::newRow("PLAIN, logged in, asked for beside what else is known")
            << plain
            << Replies{":srv CAP * LS :multi-prefix sasl", ":srv CAP * ACK :sasl multi-prefix",
                       "AUTHENTICATE +", ":srv 900 me me!u@h alice :You are now logged in as alice",
                       ":srv 903 me :SASL authentication successful"}
            << Transcript{"log: me me!u@h alice :You are now logged in as alice",
                          "log: --- Capabilities: sasl multi-prefix",
                          "log: me :SASL authentication successful",
                          "trace: AUTHENTICATE PLAIN",
                          "trace: AUTHENTICATE ****",
                          "sent: CAP LS 302",
                          "sent: CAP REQ :sasl multi-prefix",
                          "sent: AUTHENTICATE PLAIN",
                          "sent: AUTHENTICATE " + plainPayload,
                          "sent: CAP END"};
        // The same go-ahead as in the row above, with a source in front and the plus sign as a
        // trailing parameter. Both forms must lead to the same credentials.
        QTest::newRow("go-ahead with a colon, from the server's name")
            << plain
            << Replies{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", ":srv AUTHENTICATE :+",
                       ":srv 903 me :SASL authentication successful"}
            << Transcript{"log: --- Capabilities: sasl",
                          "log: me :SASL authentication successful"} +
                   plainTraced + plainSent + Transcript{"sent: CAP END"};
        // A value after "sasl=" lists the mechanisms, and PLAIN has to be found as one item of it.
        // The replies end at the go-ahead, so the login is still open: no CAP END and no line
        // about capabilities.
        QTest::newRow("mechanisms named, PLAIN among them")
            << plain
            << Replies{":srv CAP * LS :sasl=PLAIN,EXTERNAL", ":srv CAP * ACK :sasl",
                       "AUTHENTICATE :+"}
            << Transcript{} + plainTraced + plainSent;
        // The asterisk before the list says that more lines follow, so the request waits for the
        // second line although sasl was in the first. The ACK names the two capabilities in
        // another order than the request and still answers it. The sts entry is not asked for.
        QTest::newRow("list over two lines, sasl on the first")
            << plain
            << Replies{":srv CAP * LS * :sasl multi-prefix", ":srv CAP * LS :sts=duration=60",
                       ":srv CAP * ACK :multi-prefix sasl"}
            << Transcript{"trace: AUTHENTICATE PLAIN", "sent: CAP LS 302",
                          "sent: CAP REQ :sasl multi-prefix", "sent: AUTHENTICATE PLAIN"};
        // An empty response goes out as a single plus sign. It is traced as it is, since there is
        // nothing in it to hide.
        QTest::newRow("EXTERNAL answers the go-ahead with an empty response")
            << external
            << Replies{":srv CAP * LS :sasl=EXTERNAL", ":srv CAP * ACK :sasl", "AUTHENTICATE +",
                       ":srv 903 me :SASL authentication successful"}
            << Transcript{"log: --- Capabilities: sasl",
                          "log: me :SASL authentication successful",
                          "trace: AUTHENTICATE EXTERNAL",
                          "trace: AUTHENTICATE +",
                          "sent: CAP LS 302",
                          "sent: CAP REQ :sasl",
                          "sent: AUTHENTICATE EXTERNAL",
                          "sent: AUTHENTICATE +",
                          "sent: CAP END"};

        // The ACK for sasl matches no request and must not start a login. The ACK for multi-prefix
        // answers the open request, and CAP END follows.
        QTest::newRow("sasl not offered, an answer to nothing asked for")
            << plain
            << Replies{":srv CAP * LS :multi-prefix", ":srv CAP * ACK :sasl",
                       ":srv CAP * ACK :multi-prefix"}
            << Transcript{"log: --- Not logged in as alice: the server does not offer SASL",
                          "log: --- Capabilities: multi-prefix", "sent: CAP LS 302",
                          "sent: CAP REQ :multi-prefix", "sent: CAP END"};
        // With no usable mechanism sasl is not requested at all, and with nothing else to ask for
        // CAP END goes out right after the list.
        QTest::newRow("mechanism not offered")
            << plain << Replies{":srv CAP * LS :sasl=EXTERNAL"}
            << Transcript{"log: --- Not logged in as alice: the server offers SASL with EXTERNAL "
                          "only, not with PLAIN",
                          "sent: CAP LS 302", "sent: CAP END"};
        // The go-ahead after the refusal must bring out no credentials: the login was given up
        // with the NAK.
        QTest::newRow("sasl refused")
            << plain << Replies{":srv CAP * LS :sasl", ":srv CAP * NAK :sasl", "AUTHENTICATE +"}
            << Transcript{"log: --- Not logged in as alice: the server refused SASL",
                          "sent: CAP LS 302", "sent: CAP REQ :sasl", "sent: CAP END"};
        // The 421 that names CAP ends the negotiation without CAP END, as the server would not
        // know that either. The list that comes later is ignored.
        QTest::newRow("server without CAP")
            << plain << Replies{":srv 421 * CAP :Unknown command", ":srv CAP * LS :sasl"}
            << Transcript{"log: * CAP :Unknown command",
                          "log: --- Not logged in as alice: the server knows no capabilities",
                          "sent: CAP LS 302"};
        // Here the 421 names AUTHENTICATE, so the capabilities stay in use and just the login
        // fails. CAP END is still needed, or the server would go on holding back the registration.
        QTest::newRow("server without AUTHENTICATE")
            << plain
            << Replies{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl",
                       ":srv 421 me AUTHENTICATE :Unknown command"}
            << Transcript{"log: me AUTHENTICATE :Unknown command",
                          failureLine + "the server knows no AUTHENTICATE",
                          "log: --- Capabilities: sasl",
                          "trace: AUTHENTICATE PLAIN",
                          "sent: CAP LS 302",
                          "sent: CAP REQ :sasl",
                          "sent: AUTHENTICATE PLAIN",
                          "sent: CAP END"};
        // The 908 logs nothing by itself. Its list is kept until the 904 arrives and is then put
        // in brackets after the reason.
        QTest::newRow("mechanisms listed, then the failure")
            << plain
            << Replies{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl",
                       ":srv 908 me EXTERNAL,SCRAM-SHA-256 :are available SASL mechanisms",
                       ":srv 904 me :SASL authentication failed"}
            << Transcript{failureLine + "SASL authentication failed (the server offers "
                                        "EXTERNAL,SCRAM-SHA-256)",
                          "log: --- Capabilities: sasl",
                          "trace: AUTHENTICATE PLAIN",
                          "sent: CAP LS 302",
                          "sent: CAP REQ :sasl",
                          "sent: AUTHENTICATE PLAIN",
                          "sent: CAP END"};
        // A 001 means that the server has registered the client already, so the list after it gets
        // neither a request nor CAP END.
        QTest::newRow("welcome ends the negotiation")
            << plain << Replies{":srv 001 me :Welcome", ":srv CAP * LS :sasl"}
            << Transcript{"log: me :Welcome", "sent: CAP LS 302"};
        // exchange() takes the empty account of a default SaslLogin for no login at all.
        QTest::newRow("no login: sasl is not asked for")
            << SaslLogin() << Replies{":srv CAP * LS :sasl", "AUTHENTICATE +"}
            << Transcript{"sent: CAP LS 302", "sent: CAP END"};
    }

    // Plays one row from start to end and compares the whole transcript, so an extra line fails
    // the row just as a missing one does.
    void exchange()
    {
        QFETCH(SaslLogin, login);
        QFETCH(Replies, replies);
        QFETCH(Transcript, expected);

        // The login is wrapped by hand because std::nullopt and a plain SaslLogin have no common
        // type for the conditional operator.
        client->negotiation.begin(
            *client, login.account.isEmpty() ? std::nullopt : std::optional<SaslLogin>(login));
        // All replies come in one read, later ones already waiting while the client answers the
        // earlier. Their order in the row is thus the only thing that says what the server had
        // seen when it replied.
        client->receive(read(replies));
        QCOMPARE(client->takeTranscript(), expected);
    }

    // Without a login: what is offered and known is asked for, as many to a CAP REQ as fit,
    // and what is refused is gone without; CAP END follows once every request is answered, and
    // the log says once which capabilities are in use. Those the server offers anew are asked
    // for, those it withdraws are off.
    void negotiation_data()
    {
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<Transcript>("expected");
        // Names that must be on at the end, listed in the order in which negotiation() asks for
        // them and not in the order in which they were enabled.
        QTest::addColumn<QList<QByteArray>>("enabled");
        // The order in which the client asks, which differs from the order in which the server
        // offers them in the first row.
        const QByteArray all = "multi-prefix userhost-in-names cap-notify";
        // The unknown name and, without a login, sasl are left out of the request. The space at
        // the end of the list must not produce an empty name.
        QTest::newRow("what is known of what is offered, in one request")
            << Replies{":srv CAP * LS :draft/example-unknown cap-notify sasl=PLAIN "
                       "userhost-in-names "
                       "multi-prefix ",
                       ":srv CAP me ACK :" + all}
            << Transcript{"log: --- Capabilities: " + all, "sent: CAP LS 302",
                          "sent: CAP REQ :" + all, "sent: CAP END"}
            << QList<QByteArray>{"multi-prefix", "userhost-in-names", "cap-notify"};
        // The list is addressed to "unknown-nick" instead of an asterisk and has to be taken all
        // the same. No ACK follows, so nothing is enabled and CAP END is still held back.
        QTest::newRow("a bouncer's list, as recorded: its own messages from other clients too")
            << Replies{":irc.znc.in CAP unknown-nick LS :batch cap-notify echo-message "
                       "multi-prefix server-time userhost-in-names znc.in/batch "
                       "znc.in/self-message znc.in/server-time-iso"}
            << Transcript{"sent: CAP LS 302",
                          "sent: CAP REQ :multi-prefix userhost-in-names cap-notify echo-message "
                          "server-time batch znc.in/self-message"}
            << QList<QByteArray>{};
        // One request goes out after the last line, not one for each line; the middle line adds
        // nothing that is known.
        QTest::newRow("a list over several lines is taken whole")
            << Replies{":srv CAP * LS * :multi-prefix", ":srv CAP * LS * :draft/example-unknown",
                       ":srv CAP * LS :cap-notify"}
            << Transcript{"sent: CAP LS 302", "sent: CAP REQ :multi-prefix cap-notify"}
            << QList<QByteArray>{};
        QTest::newRow("refused alone: registration goes on without it")
            << Replies{":srv CAP * LS :multi-prefix", ":srv CAP * NAK :multi-prefix"}
            << Transcript{"sent: CAP LS 302", "sent: CAP REQ :multi-prefix", "sent: CAP END"}
            << QList<QByteArray>{};
        // A NAK refuses the request as a whole and does not say which name was at fault. Two names
        // therefore become two requests, and CAP END waits until both are answered, here by one
        // NAK and one ACK.
        QTest::newRow("a request of several refused is asked again for each alone")
            << Replies{":srv CAP * LS :multi-prefix cap-notify",
                       ":srv CAP * NAK :multi-prefix cap-notify", ":srv CAP * NAK :cap-notify",
                       ":srv CAP * ACK :multi-prefix"}
            << Transcript{"log: --- Capabilities: multi-prefix",
                          "sent: CAP LS 302",
                          "sent: CAP REQ :multi-prefix cap-notify",
                          "sent: CAP REQ :multi-prefix",
                          "sent: CAP REQ :cap-notify",
                          "sent: CAP END"}
            << QList<QByteArray>{"multi-prefix"};
        // The first ACK names server-time, which was not in the request, so it does not count as
        // the answer and even multi-prefix stays off. The request remains open, hence no CAP END.
        QTest::newRow("an answer to no request enables nothing")
            << Replies{":srv CAP * LS :multi-prefix", ":srv CAP * ACK :multi-prefix server-time",
                       ":srv CAP * ACK :sasl"}
            << Transcript{"sent: CAP LS 302", "sent: CAP REQ :multi-prefix"} << QList<QByteArray>{};
        // The minus turns the name off, yet the ACK still answers the whole request, so the
        // negotiation ends.
        QTest::newRow("acknowledged with a minus: off")
            << Replies{":srv CAP * LS :multi-prefix cap-notify",
                       ":srv CAP * ACK :-multi-prefix cap-notify"}
            << Transcript{"log: --- Capabilities: cap-notify", "sent: CAP LS 302",
                          "sent: CAP REQ :multi-prefix cap-notify", "sent: CAP END"}
            << QList<QByteArray>{"cap-notify"};
        // CAP END belongs to the registration and was sent before the welcome. The later ACK logs
        // the list again, now with multi-prefix at its end, in the order of enabling.
        QTest::newRow("offered anew after the welcome: asked for, without CAP END")
            << Replies{":srv CAP * LS :cap-notify", ":srv CAP * ACK :cap-notify",
                       ":srv 001 me :Welcome",
                       ":srv CAP me NEW :draft/example-unknown multi-prefix",
                       ":srv CAP me ACK :multi-prefix"}
            << Transcript{"log: --- Capabilities: cap-notify",
                          "log: me :Welcome",
                          "log: --- Capabilities: cap-notify multi-prefix",
                          "sent: CAP LS 302",
                          "sent: CAP REQ :cap-notify",
                          "sent: CAP END",
                          "sent: CAP REQ :multi-prefix"}
            << QList<QByteArray>{"multi-prefix", "cap-notify"};
        // A withdrawal needs no answer to the server; the shorter list is logged.
        QTest::newRow("withdrawn: off")
            << Replies{":srv CAP * LS :cap-notify multi-prefix",
                       ":srv CAP * ACK :multi-prefix cap-notify", ":srv CAP me DEL :multi-prefix"}
            << Transcript{"log: --- Capabilities: multi-prefix cap-notify",
                          "log: --- Capabilities: cap-notify", "sent: CAP LS 302",
                          "sent: CAP REQ :multi-prefix cap-notify", "sent: CAP END"}
            << QList<QByteArray>{"cap-notify"};
    }

    void negotiation()
    {
        QFETCH(Replies, replies);
        QFETCH(Transcript, expected);
        QFETCH(QList<QByteArray>, enabled);
        client->negotiation.begin(*client, std::nullopt);
        client->receive(read(replies));
        QCOMPARE(client->takeTranscript(), expected);
        QList<QByteArray> on;
        // This fixed order is the one the "enabled" column has to follow. A capability missing
        // from this list, such as echo-message, could be on without the test noticing; sasl is
        // included to show that it stays off without a login.
        for (const QByteArray name :
             {"sasl", "multi-prefix", "userhost-in-names", "cap-notify", "server-time"}) {
            if (client->capabilityEnabled(name))
                on.append(name);
        }
        QCOMPARE(on, enabled);
    }

    // However often the server offers a capability anew, one request for it is out at a time,
    // and none once it is on, and the same policy is handed to the keeper once: a flood of CAP
    // NEW is not a flood of CAP REQ, nor of policies stored.
    void offeredAnewFlood()
    {
        client->negotiation.begin(*client, std::nullopt);
        client->receive(read(
            {":srv CAP * LS :cap-notify", ":srv CAP * ACK :cap-notify", ":srv 001 me :Welcome"}));
        // Each repeated line holds three cases: multi-prefix has a request out after the first
        // line, cap-notify is on already, and sts=x is a policy that is handed over instead of
        // being requested.
        client->receive(
            QByteArray(":srv CAP me NEW :multi-prefix cap-notify sts=x\r\n").repeated(5000));
        client->receive(":srv CAP me ACK :multi-prefix\r\n");
        // Now multi-prefix is on, so 5000 more offers must lead to no further request.
        client->receive(QByteArray(":srv CAP me NEW :multi-prefix\r\n").repeated(5000));
        const Transcript sent = client->takeTranscript().filter(QStringLiteral("sent: "));
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // commas inside the braces.
        QCOMPARE(sent, (Transcript{"sent: CAP LS 302", "sent: CAP REQ :cap-notify", "sent: CAP END",
                                   "sent: CAP REQ :multi-prefix"}));
        QVERIFY(client->capabilityEnabled("multi-prefix"));
        // The first entry is the list from CAP LS, the second the policy from 5000 equal offers,
        // handed over once and without the capabilities beside it.
        QCOMPARE(client->capabilitiesLists, (QList<QList<QByteArray>>{{"cap-notify"}, {"sts=x"}}));
    }

    // Each failure is one line with the server's reason and CAP END; the go-ahead and the
    // failure that follow it get nothing: the login is not tried again.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<QString>("reason");
        // Only a 904 says that the account and password were wrong.
        QTest::addColumn<bool>("refused");
        QTest::newRow("902") << QByteArray(":srv 902 me :You must use a nick assigned to you")
                             << QStringLiteral("You must use a nick assigned to you") << false;
        QTest::newRow("904") << QByteArray(":srv 904 me :SASL authentication failed")
                             << QStringLiteral("SASL authentication failed") << true;
        QTest::newRow("905") << QByteArray(":srv 905 me :SASL message too long")
                             << QStringLiteral("SASL message too long") << false;
        QTest::newRow("906") << QByteArray(":srv 906 me :SASL authentication aborted")
                             << QStringLiteral("SASL authentication aborted") << false;
        QTest::newRow("907") << QByteArray(":srv 907 me :You have already authenticated")
                             << QStringLiteral("You have already authenticated") << false;
        // The numeric alone decides that the login was refused; the text is used for the log, and
        // a substitute naming the numeric takes its place when it is missing.
        QTest::newRow("no reason")
            << QByteArray(":srv 904 me") << QStringLiteral("the server answered 904") << true;
    }

    void failures()
    {
        QFETCH(QByteArray, failure);
        QFETCH(QString, reason);
        QFETCH(bool, refused);

        client->negotiation.begin(*client, plain);
        // Goes as far as the sent credentials, so that the failure below answers them. The
        // transcript of this part is then taken out, which leaves the comparison with what the
        // failure causes.
        client->receive(read({":srv CAP * LS :sasl", ":srv CAP * ACK :sasl", "AUTHENTICATE +"}));
        client->takeTranscript();
        client->receive(failure + "\r\nAUTHENTICATE +\r\n" + failure + "\r\n");
        // The first failure gives the line with the reason, the summary of capabilities and CAP
        // END. By the second the login is over, so it is logged like any other reply, which is
        // where the text from parseLine() comes from.
        QCOMPARE(client->takeTranscript(),
                 (Transcript{failureLine + reason, "log: --- Capabilities: sasl",
                             "log: " + parseLine(failure).rest, "sent: CAP END"}));
        // A 904 arrives twice here but must be counted once.
        QCOMPARE(client->loginsRefused, refused ? 1 : 0);
    }

    // Only a success that answers the credentials says that the server took them: the keeper
    // keeps a typed password then, and only then.
    void successAnswersTheCredentials_data()
    {
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("refused");
        // Up to this point the client has named its mechanism but sent no credentials; the rows
        // differ in whether the go-ahead follows.
        const Replies requested{":srv CAP * LS :sasl", ":srv CAP * ACK :sasl"};
        QTest::newRow("903 after the credentials")
            << requested + Replies{"AUTHENTICATE +", ":srv 903 me :SASL authentication successful"}
            << 1 << 0;
        QTest::newRow("904 after the credentials")
            << requested + Replies{"AUTHENTICATE +", ":srv 904 me :SASL authentication failed"} << 0
            << 1;
        // AUTHENTICATE PLAIN is out but not the payload, so this success says nothing about the
        // password and neither counter moves.
        QTest::newRow("903 before the credentials were asked for")
            << requested + Replies{":srv 903 me :SASL authentication successful"} << 0 << 0;
        QTest::newRow("903 before the list of capabilities")
            << Replies{":srv 903 me :SASL authentication successful"} << 0 << 0;
    }

    void successAnswersTheCredentials()
    {
        QFETCH(Replies, replies);
        QFETCH(int, accepted);
        QFETCH(int, refused);
        client->negotiation.begin(*client, plain);
        client->receive(read(replies));
        QCOMPARE(client->loginsAccepted, accepted);
        QCOMPARE(client->loginsRefused, refused);
    }

    // Base64 goes out in lines of 400 bytes; one that fills its last line exactly is followed
    // by "AUTHENTICATE +".
    void longPayloads_data()
    {
        QTest::addColumn<int>("passwordLength");
        // A 0 stands for the line with a bare plus sign. For 600 the payload is 612 bytes, which
        // make 816 characters: 400, 400 and 16.
        QTest::addColumn<QList<int>>("chunkLengths");
        // "alice NUL alice NUL" and the password: 300 bytes make 400 in base64.
        QTest::newRow("exactly 400") << 288 << QList<int>{400, 0};
        // 301 bytes need 101 groups of four characters, 404 in all, so the last line is short and
        // marks the end without a plus sign.
        QTest::newRow("one byte more") << 289 << QList<int>{400, 4};
        QTest::newRow("over two lines") << 600 << QList<int>{400, 400, 16};
    }

    void longPayloads()
    {
        QFETCH(int, passwordLength);
        QFETCH(QList<int>, chunkLengths);

        const QByteArray password(passwordLength, 'p');
        client->negotiation.begin(*client, SaslLogin{"alice", "PLAIN", password});
        client->receive(read({":srv CAP * LS :sasl", ":srv CAP * ACK :sasl"}));
        // Drops "sent: AUTHENTICATE PLAIN", which the loop below would otherwise take for a piece
        // of the payload.
        client->takeTranscript();
        client->receive("AUTHENTICATE +\r\n");

        QList<int> lengths;
        QByteArray payload;
        for (const QString& entry : client->takeTranscript()) {
            // Whatever is not a sent piece has to be one of the two traced forms. A log line, a
            // CAP END or a payload traced in the open fails here.
            if (!entry.startsWith(QLatin1String("sent: AUTHENTICATE "))) {
                QVERIFY2(entry == QLatin1String("trace: AUTHENTICATE ****") ||
                             entry == QLatin1String("trace: AUTHENTICATE +"),
                         qPrintable(entry));
                continue;
            }
            // 19 is the length of "sent: AUTHENTICATE ", the prefix checked above.
            const QByteArray chunk = entry.mid(19).toLatin1();
            lengths.append(chunk == "+" ? 0 : int(chunk.size()));
            if (chunk != "+")
                payload += chunk;
        }
        QCOMPARE(lengths, chunkLengths);
        // The length is given because the literal contains NUL bytes, at the first of which a
        // plain conversion from a C string would stop.
        QCOMPARE(QByteArray::fromBase64(payload), QByteArray("alice\0alice\0", 12) + password);
    }

    // Handed the list, the keeper may give the connection up for a secure one: nothing more
    // goes out on it, not even CAP END.
    void givenUpConnectionGetsNoMore()
    {
        // Has to be set before the list arrives, as the keeper's answer is asked for while the
        // list is being handled, before any request is sent.
        client->keepsConnection = false;
        client->negotiation.begin(*client, plain);
        client->receive(read({":srv CAP * LS :sasl sts=port=6697", ":srv CAP * ACK :sasl"}));
        // The keeper gets the whole list with its values, sasl included, although nothing of it is
        // requested afterwards.
        QCOMPARE(client->capabilitiesLists, (QList<QList<QByteArray>>{{"sasl", "sts=port=6697"}}));
        QCOMPARE(client->takeTranscript(), (Transcript{"sent: CAP LS 302"}));
    }

private:
    std::unique_ptr<RecordingConnection> client;
};

// Provides a main() with a QCoreApplication, so no display is needed. The include after it brings
// in the meta-object code, which a Q_OBJECT class defined in a source file needs there.
QTEST_GUILESS_MAIN(SaslTest)
#include "tst_sasl.moc"
