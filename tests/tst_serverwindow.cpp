/*
 * Drives an IRC server window's widgets and session against a scripted server on the loopback
 * interface and checks three views of the result: the bytes the server received, the window's own
 * state, and a transcript of log lines, sent lines and boxes. Each test row starts with a new
 * ClientHarness from init(), so rows share no window, dialogs or server. A row usually stores
 * settings first, connects, acts on a widget, then waits for a line or for feed() before
 * comparing. That wait matters, because socket events arrive later than the call that caused them.
 * Tests with a _data twin run once for each of its rows.
 */
#include "CaretNotation.h"
#include "ClientHarness.h"
#include "LinkRecorder.h"
#include "TestCertificates.h"
#include "TestEnvironment.h"

#include "channels/TForm6.h"
#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/TSockets.h"
#include "settings/Options.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QHostInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

using Transcript = QStringList;
using StoredValues = QMap<QString, QString>;

namespace {

const QString connectedText = QStringLiteral("Connected");
// Also used to measure the first status panel in statusPanelsFitTheirTexts(), so a change to this
// wording changes what that test demands of the panel's width.
const QString notConnectedText = QStringLiteral("Not Connected");
// Which connection button can be pressed: "connect" when idle, "disconnect" while connecting or
// connected.
const QString idle = QStringLiteral("connect");
// The window also stays in this state while a reconnect is being waited for, and after a box has
// stopped an attempt to connect, until the disconnect button is pressed.
const QString busy = QStringLiteral("disconnect");

// Reduces the two buttons to one word. Exactly one of them should be enabled, so the two
// impossible pairs get words of their own: a failed comparison then reads "both" or "neither"
// instead of passing as one of the real states.
QString pressable(const TForm2& window)
{
    const bool connect = window.SpeedButton1->isEnabled();
    const bool disconnect = window.SpeedButton2->isEnabled();
    if (connect == disconnect)
        return connect ? QStringLiteral("both") : QStringLiteral("neither");
    return connect ? idle : busy;
}

// The "host:port" form serves two ends: it is what the box of servers takes as input, and it is
// how the log names a server, so expected log lines are built from it too.
QString serverText(const ScriptedServer& server)
{
    return QStringLiteral("127.0.0.1:%1").arg(server.port());
}

// Gives the entries in the order of the box. An empty box gives an empty list, which compares
// equal to the empty stored list of the row "none".
QStringList items(const QComboBox* box)
{
    QStringList entries;
    for (int index = 0; index < box->count(); ++index)
        entries.append(box->itemText(index));
    return entries;
}

// A loopback port that nothing listens on: the system hands it out, and it is given back at once.
quint16 closedPort()
{
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. The number has to be read
    // while the probe still listens, as its destructor closes it on return.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Waits for the lookup to finish. A name without an address gives a null QHostAddress, which is
// not a loopback address, so connectingReachesTheServer() skips its row instead of failing.
QHostAddress firstAddressOf(const QString& name)
{
    return QHostInfo::fromName(name).addresses().value(0);
}

// The events that a socket component raises, in order, seen after its window has handled each.
class SocketEvents {
public:
    // Qt calls slots in the order they were connected. The window has connected its own handlers
    // by the time a test makes this object, so an entry in the list means that the window has
    // already dealt with the event. Events raised before the object was made are not in it.
    explicit SocketEvents(TSockets* sockets)
    {
        QObject::connect(sockets, &TSockets::OnSessionConnected, &context,
                         [this] { seen.append(QStringLiteral("connected")); });
        QObject::connect(sockets, &TSockets::OnDataAvailable, &context,
                         [this] { seen.append(QStringLiteral("data")); });
        QObject::connect(sockets, &TSockets::OnSessionClosed, &context,
                         [this] { seen.append(QStringLiteral("closed")); });
        QObject::connect(sockets, &TSockets::OnErrorOccurred, &context,
                         [this] { seen.append(QStringLiteral("error")); });
    }

    QStringList seen;

private:
    // Receiver of the connections above, which end when it is destroyed. It is declared after the
    // list so that it is destroyed first; a socket that outlives this object then cannot append to
    // a list that is gone.
    QObject context;
};

// A service of the system's TCP services list, with a scripted server listening on its port;
// none where the list cannot be walked.
struct ListeningService {
    QString name;
    // Null when no service could be used; the caller has to check this before it uses the name.
    std::unique_ptr<ScriptedServer> server;
};

// Looks for a name that can stand in for a port number and whose port can be listened on here.
// Entries are tried in the order of the list and the first that works is returned with its server
// already listening, so that nothing else can take the port in between.
ListeningService listeningService()
{
    struct Entry {
        // A copy of the text, because getservent() reuses its storage on the next call and a kept
        // pointer would then show a later entry.
        QByteArray name;
        quint16 port;
    };
    // Read whole first: a lookup by name in between would disturb the walk through the list.
    QList<Entry> entries;
#ifdef Q_OS_UNIX
    ::setservent(0);
    // The port of an entry is in network byte order and is turned round by ntohs() before it is
    // kept, so that it can be compared with other converted ports and handed to the server as it
    // is.
    while (const servent* entry = ::getservent()) {
        if (qstrcmp(entry->s_proto, "tcp") == 0)
            entries.append({QByteArray(entry->s_name), quint16(ntohs(quint16(entry->s_port)))});
    }
    ::endservent();
#endif

    // On systems without the walk above the list is empty, and the function goes straight to its
    // empty result.
    for (const Entry& entry : entries) {
        bool numeric = false;
        entry.name.toInt(&numeric);
        const servent* byName = ::getservbyname(entry.name.constData(), "tcp");
        // A name made of digits would be read as a number, so it would prove nothing about names.
        // A name that the lookup maps to another port, as can happen when it occurs twice in the
        // list, would send the client to a port where the scripted server is not listening.
        if (numeric || !byName || ntohs(quint16(byName->s_port)) != entry.port)
            continue;
        auto server =
            std::make_unique<ScriptedServer>(QHostAddress(QHostAddress::LocalHost), entry.port);
        // Listening fails on a port that is in use or that the system reserves for privileged
        // processes. Such an entry is passed over and its server destroyed on the next turn of the
        // loop.
        if (server->isListening())
            return {QString::fromLatin1(entry.name), std::move(server)};
    }
    return {};
}

// What is typed into the command line, in which state, and the key that ends it.
struct Typed {
    // May hold "%port", which commandLine() replaces before the text is typed.
    QString text;
    bool connected = false;
    Qt::Key key = Qt::Key_Return;
};

// What follows; a value left out stays as it was. "%port" stands for the scripted server's port.
struct Outcome {
    // Left out and empty are different here. With no value the address must be the one from before
    // the key was pressed; with "" it must have become empty, as for "/server " without a host.
    std::optional<QString> address = {};
    std::optional<QString> port = {};
    // When set, commandLine() expects the socket to be open right after the key and then cuts the
    // attempt; if the window was connected before, the old connection must also have been closed.
    bool connects = false; // a new connection is begun
    Transcript transcript = {};
    // A command that was carried out clears the line, as does a usage message. A line that was
    // turned down stays, so that it can be corrected or typed again.
    bool kept = true; // the command line keeps the typed text
    std::optional<QByteArray> nick = {};
    std::optional<QString> buttons = {};
    std::optional<QString> serverBox = {}; // the text of the box of servers
};

// How a connection, or an attempt at one, ends.
enum class Ending {
    ClosedByServer,
    ResetByServer,
    Refused,
    TlsHandshakeFailed,
    CertificateRefused, // and not trusted when asked
    DisconnectedByUser,
};

// The wait before a reconnect is drawn at random; the log shows it as "N".
QString withoutWait(QString line)
{
    // Only a wait at the end of the line is replaced, since the pattern ends in "$": "log: ---
    // Reconnecting in 2.5 s" becomes "log: --- Reconnecting in N s". Other lines come back
    // unchanged. The expression is static so that it is compiled once.
    static const QRegularExpression wait(QStringLiteral("Reconnecting in [0-9.]+ s$"));
    return line.replace(wait, QStringLiteral("Reconnecting in N s"));
}

} // namespace

// QTest carries the columns of a data table in QVariant, which needs these types to be known to
// Qt's meta-type system. The macro has to stand at global scope, so these lines come after the
// unnamed namespace and before the tests that use the types.
Q_DECLARE_METATYPE(Dialogs::Kind)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Typed)
Q_DECLARE_METATYPE(Outcome)

class ServerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Made once for the whole run and shared by the rows that need TLS. Without a TLS backend
        // the pointer stays null, and endOfAConnectionIsShown() skips its secure rows on that
        // sign.
        if (QSslSocket::supportsSsl())
            certificates = std::make_unique<TestCertificates>();
    }

    void cleanupTestCase() { certificates.reset(); }

    // QTest runs this before every row of a data table, not just once for each test function, so a
    // row cannot see the window, the dialogs or the connections of the row before.
    void init()
    {
        client = std::make_unique<ClientHarness>();
        // No reconnect comes due while a test looks at the window waiting for it.
        client->window->session().keeper().setClock({.firstReconnectWait = std::chrono::hours(1)});
    }
    // Runs after a failed or skipped row as well, so the window and its sockets are gone before
    // the next init() makes new ones.
    void cleanup() { client.reset(); }

    void storedServersFillTheList_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("in stored order, the last one chosen")
            << QStringList{"a", "b", "c"} << QStringLiteral("c");
        QTest::newRow("one") << QStringList{"irc.example.net:6667"}
                             << QStringLiteral("irc.example.net:6667");
    }

    void storedServersFillTheList()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, text);
        // The row without servers writes nothing at all, so it covers a list that was not stored,
        // not one stored as empty.
        if (!stored.isEmpty())
            SettingsStore().rewriteList(QStringLiteral("Servers"), stored);
        // A second window is opened because the harness made its own in init(), before the list
        // was written, and a window reads the list only when it is made.
        TForm2* window = client->frame->SpeedButton1Click();
        QCOMPARE(items(window->ComboBox1), stored);
        QCOMPARE(window->ComboBox1->currentText(), text);
        if (stored.isEmpty())
            return;
        // The list opens on the server shown.
        window->ComboBox1->showPopup();
        // The popup may appear only after some events have been handled, so its visibility is
        // waited for. The last server is the chosen one: with a, b and c stored the current row
        // has to be 2.
        QTRY_VERIFY(window->ComboBox1->view()->isVisible());
        QCOMPARE(window->ComboBox1->view()->currentIndex().row(), stored.size() - 1);
        window->ComboBox1->hidePopup();
    }

    // Each window reads the list when it is made and keeps its own copy.
    void secondWindowReadsTheListAgain()
    {
        const QString servers = QStringLiteral("Servers");
        SettingsStore().rewriteList(servers, {"a", "b", "c"});
        TForm2* first = client->frame->SpeedButton1Click();
        // Written between the making of the two windows. The first must go on showing three
        // servers with "c" chosen, while the second shows four with "d" chosen.
        SettingsStore().appendToList(servers, QStringLiteral("d"));
        TForm2* second = client->frame->SpeedButton1Click();
        QCOMPARE(items(first->ComboBox1), (QStringList{"a", "b", "c"}));
        QCOMPARE(first->ComboBox1->currentText(), QStringLiteral("c"));
        QCOMPARE(items(second->ComboBox1), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(second->ComboBox1->currentText(), QStringLiteral("d"));
    }

    void registration_data()
    {
        QTest::addColumn<StoredValues>("stored");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("nick");
        // The user name and the e-mail text both fall back to "anon", but the nickname has no
        // default: NICK goes out with its blank and nothing behind it, and the current nickname is
        // empty.
        QTest::newRow("nothing stored")
            << StoredValues() << QByteArray("USER anon anon gdsf :sgf gfdgfsd sdfg\r\nNICK \r\n")
            << QByteArray();
        QTest::newRow("only a nickname")
            << StoredValues{{"Nick1", "me"}}
            << QByteArray("USER anon anon gdsf :sgf gfdgfsd sdfg\r\nNICK me\r\n")
            << QByteArray("me");
        QTest::newRow("blanks inside the values go out unchanged")
            << StoredValues{{"Nick1", "my nick"}, {"Username", "Jo Doe"}, {"Email", "jo@x.org y"}}
            << QByteArray("USER Jo Doe jo@x.org y gdsf :sgf gfdgfsd sdfg\r\nNICK my nick\r\n")
            << QByteArray("my nick");
        // An empty value that was stored differs from one that is absent: "anon" does not stand in
        // for it. The three blanks after USER are the separators that remain around the two empty
        // values.
        QTest::newRow("empty values stored stay empty")
            << StoredValues{{"Nick1", "me"}, {"Username", ""}, {"Email", ""}}
            << QByteArray("USER   gdsf :sgf gfdgfsd sdfg\r\nNICK me\r\n") << QByteArray("me");
        // U+00F6 becomes the two bytes C3 B6 on the wire. The current nickname is held as those
        // bytes too, not as the text of the setting. The escape \xb6 ends where it should because
        // the "r" after it is no hexadecimal digit.
        QTest::newRow("non-ASCII nickname as UTF-8")
            << StoredValues{{"Nick1", QStringLiteral("J\u00f6rg")}}
            << QByteArray("USER anon anon gdsf :sgf gfdgfsd sdfg\r\nNICK J\xc3\xb6rg\r\n")
            << QByteArray("J\xc3\xb6rg");
    }

    void registration()
    {
        QFETCH(StoredValues, stored);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, nick);
        // Stored only now, when the window already exists, so the row passes only if the values
        // are read for the connection and not when the window is made.
        for (auto value = stored.cbegin(); value != stored.cend(); ++value)
            Settings.WriteSetting(QStringLiteral("User"), value.key(), value.value());
        TForm2& window = *client->window;
        window.ComboBox1->setEditText(serverText(client->server));
        window.SpeedButton1->click();
        QVERIFY(client->server.waitForConnection());
        // The capability request comes first, so that the server holds registration until it
        // is through; the registration lines follow it unchanged.
        const QByteArray all = "CAP LS 302\r\n" + sent;
        // NICK is the last line of the registration. Once it has arrived the earlier ones have
        // too, and everything received so far can be compared as one block.
        QVERIFY(client->server.waitForLine(0, "NICK " + nick));
        QCOMPARE(client->server.received(0), all);
        QCOMPARE(window.session().CurrentNick, nick);
        QCOMPARE(window.statusPanelText(0), connectedText);

        // Nothing else goes out on connection, and nothing is shown.
        QVERIFY(client->feed(QByteArray()));
        Transcript expected;
        // Splitting at the line feeds leaves an empty fourth piece after the last one, which
        // mid(0, 3) drops. Each of the three remaining pieces still ends in a carriage return,
        // which chopped(1) removes.
        for (const QByteArray& line : all.split('\n').mid(0, 3))
            expected.append(QStringLiteral("sent: ") + QString::fromUtf8(line.chopped(1)));
        QCOMPARE(client->takeTranscript(), expected);
    }

    // With the option Capabilities off the registration keeps the order it always had: USER and
    // NICK, then the request for a secure connection policy alone, which asks for nothing.
    void registrationWithoutCapabilities_data()
    {
        QTest::addColumn<bool>("strictTransport");
        QTest::addColumn<QList<QByteArray>>("sent");
        const QByteArray user = "USER anon anon gdsf :sgf gfdgfsd sdfg";
        QTest::newRow("a policy asked for after registering")
            << true << QList<QByteArray>{user, "NICK me", "CAP LS 302", "CAP END"};
        QTest::newRow("StrictTransport off too: no CAP")
            << false << QList<QByteArray>{user, "NICK me"};
    }

    void registrationWithoutCapabilities()
    {
        QFETCH(bool, strictTransport);
        QFETCH(QList<QByteArray>, sent);
        // Both options have to be stored before connecting, as they decide what the registration
        // sends.
        Options::store({{Options::Id::Capabilities, 0},
                        {Options::Id::StrictTransport, strictTransport ? 1 : 0}});
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // The server offers capabilities in both rows. With a policy request open the client
        // closes it with CAP END and asks for none of them; without one the same line must draw no
        // answer at all.
        QVERIFY(client->feed(":srv CAP * LS :multi-prefix cap-notify\r\n"));
        // The PONG at the end is the client's answer to the round trip that feed() makes. It is
        // part of the comparison, so a line sent after the registration would show up before it.
        QCOMPARE(client->server.receivedLines(0), sent + QList<QByteArray>{"PONG :harness-sync-1"});
    }

    // A stored value with a line break would send a line of its own: it is not sent, its
    // default stands in for it, and the log says which setting it is.
    void storedValueWithALineBreakIsNotSent_data()
    {
        QTest::addColumn<StoredValues>("stored");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<Transcript>("logged");
        QTest::addColumn<QByteArray>("nick");
        // The value holds a carriage return and a line feed, and the log names the one that comes
        // first. The default of the nickname is empty, so NICK goes out without a name and the
        // text after the break does not reach the server.
        QTest::newRow("first nickname")
            << StoredValues{{"Nick1", "me\r\nPRIVMSG bob :x"}}
            << QByteArray("USER anon anon gdsf :sgf gfdgfsd sdfg\r\nNICK \r\n")
            << Transcript{"log: --- Nick1 is not sent, as the setting holds a carriage return"}
            << QByteArray();
        QTest::newRow("user name")
            << StoredValues{{"Nick1", "me"}, {"Username", "u\nQUIT"}}
            << QByteArray("USER anon anon gdsf :sgf gfdgfsd sdfg\r\nNICK me\r\n")
            << Transcript{"log: --- Username is not sent, as the setting holds a line feed"}
            << QByteArray("me");
        // Only the value with the break is replaced. The user name "u" is sent as stored while the
        // e-mail text beside it becomes "anon".
        QTest::newRow("e-mail text")
            << StoredValues{{"Nick1", "me"}, {"Username", "u"}, {"Email", "e\rQUIT"}}
            << QByteArray("USER u anon gdsf :sgf gfdgfsd sdfg\r\nNICK me\r\n")
            << Transcript{"log: --- Email is not sent, as the setting holds a carriage return"}
            << QByteArray("me");
    }

    void storedValueWithALineBreakIsNotSent()
    {
        QFETCH(StoredValues, stored);
        QFETCH(QByteArray, sent);
        QFETCH(Transcript, logged);
        QFETCH(QByteArray, nick);
        for (auto value = stored.cbegin(); value != stored.cend(); ++value)
            Settings.WriteSetting(QStringLiteral("User"), value.key(), value.value());
        TForm2& window = *client->window;
        ClientHarness::connectTo(&window, QStringLiteral("127.0.0.1"), client->server.port());
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "NICK " + nick));
        QCOMPARE(client->server.received(0), "CAP LS 302\r\n" + sent);
        QCOMPARE(window.session().CurrentNick, nick);
        QVERIFY(client->feed(QByteArray()));
        // The transcript also holds the sent lines. They were compared above byte for byte, so
        // only the log lines are kept here.
        QCOMPARE(client->takeTranscript().filter(QRegularExpression(QStringLiteral("^log: "))),
                 logged);
    }

    // The second nickname, tried when the first is taken, is a stored value too.
    void storedNicknameWithALineBreakIsSkipped()
    {
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                              QStringLiteral("me2\r\nPRIVMSG bob :x"));
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick3"),
                              QStringLiteral("me3"));
        // Connecting uses just the first nickname, which is clean of breaks, so nothing is logged
        // yet. The later ones are read when the server turns a nickname down.
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 433 * me :Nickname is already in use\r\n"));
        // One refusal leads past the second nickname to the third without another answer from the
        // server. The order shows that the next nickname is looked for before the refusal itself
        // is written to the log, and that NICK goes out last.
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: --- Nick2 is not sent, as the setting holds a carriage return",
                             "log: * me :Nickname is already in use", "sent: NICK me3"}));
    }

    // Whatever a line came from, one with a line break inside goes nowhere: what follows the
    // break would reach the server as a command of its own. The connection stays usable.
    void lineWithALineBreakIsNotSent_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("logged");
        QTest::newRow("carriage return and line feed")
            << QByteArray("JOIN #a\r\nQUIT")
            << "--- Not sent, as it holds a carriage return: JOIN #a^M^JQUIT";
        QTest::newRow("line feed")
            << QByteArray("PRIVMSG #c :hello\nQUIT :typed")
            << "--- Not sent, as it holds a line feed: PRIVMSG #c :hello^JQUIT :typed";
        QTest::newRow("carriage return") << QByteArray("PRIVMSG #c :a\rQUIT")
                                         << "--- Not sent, as it holds a carriage return: "
                                            "PRIVMSG #c :a^MQUIT";
        // The length is given because a QByteArray made from the literal alone would end at the
        // zero byte. There are 13 characters before it, the zero byte itself and the 4 of QUIT,
        // which makes 18.
        QTest::newRow("zero byte") << QByteArray("PRIVMSG #c :a\0QUIT", 18)
                                   << "--- Not sent, as it holds a zero byte: PRIVMSG #c :a^@QUIT";
        // A break at the very end is refused like any other and not trimmed, although sendLine()
        // adds a line end of its own to what it sends.
        QTest::newRow("line feed at the end")
            << QByteArray("QUIT\n") << "--- Not sent, as it holds a line feed: QUIT^J";
    }

    void lineWithALineBreakIsNotSent()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, logged);
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // Marks where the registration ends in the received bytes, so that only what arrives
        // afterwards is compared.
        const qsizetype before = client->server.received(0).size();
        client->window->session().sendLine(line);
        // This line is the marker. TCP keeps the order, so once it has arrived anything sent for
        // the refused line would have arrived before it. It also shows that the connection still
        // works.
        client->window->session().sendLine("PING :after");
        QVERIFY(client->server.waitForLine(0, "PING :after"));
        QCOMPARE(client->server.received(0).mid(before), QByteArray("PING :after\r\n"));
        QCOMPARE(client->takeTranscript(), (Transcript{"log: " + logged, "sent: PING :after"}));
    }

    // The status panels are wide enough for the longest texts they show.
    void statusPanelsFitTheirTexts_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("text");
        QTest::newRow("connection flag") << 0 << notConnectedText;
        // Five digits stand for a very slow answer. The rows name panel 0, the connection flag,
        // and panel 2, the ping time.
        QTest::newRow("ping time") << 2 << QStringLiteral("Ping Time - 12345 ms");
    }

    void statusPanelsFitTheirTexts()
    {
        QFETCH(int, panel);
        QFETCH(QString, text);
        TForm2& window = *client->window;
        // The labels get their final widths only when the window is shown and laid out.
        window.show();
        auto* label = window.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(panel));
        QVERIFY(label);
        // The text is measured with the label's own font, so the check follows the fonts of the
        // platform. On failure the actual width is printed.
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(text),
                 qPrintable(QString::number(label->width())));
    }

    void newThenConnectingThenConnected()
    {
        TForm2& window = *client->window;
        QCOMPARE(pressable(window), idle);
        QCOMPARE(window.statusPanelText(0), notConnectedText);
        QCOMPARE(window.statusPanelText(2), QStringLiteral("Ping Time - Unknown"));

        window.ComboBox1->setEditText(serverText(client->server));
        window.SpeedButton1->click();
        // No event has been handled since the click, so this is the state of connecting: the
        // buttons have changed over already, while the flag goes on reading "Not Connected" until
        // the socket reports success.
        QCOMPARE(pressable(window), busy);
        QCOMPARE(window.statusPanelText(0), notConnectedText);

        QVERIFY(client->server.waitForConnection());
        // The server may see the connection before the client has handled its own event for it, so
        // the flag is waited for and not read at once.
        QTRY_COMPARE(window.statusPanelText(0), connectedText);
        QCOMPARE(pressable(window), busy);
    }

    // The connect button is pressable again and the flag reads "Not Connected". A new
    // connection registers afresh.
    void closedByTheServer()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2& window = *client->window;
        SocketEvents events(window.session().Sockets1);
        // Stored after connecting, which works because the second nickname is looked up only when
        // the first is refused.
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                              QStringLiteral("me2"));
        // The second line is sent without a line end on purpose. It has to stay in the receive
        // buffer as an unfinished line when the connection closes.
        client->server.send(0, ":srv 433 * me :in use\r\n:srv 001 me2 :first");
        // The answer proves that the refusal has been handled; only then is the connection closed,
        // so the nickname sequence is known to have moved on.
        QVERIFY(client->server.waitForLine(0, "NICK me2"));
        client->server.closeClient(0);
        QTRY_COMPARE(pressable(window), idle);
        QCOMPARE(events.seen.last(), QStringLiteral("closed"));
        QCOMPARE(window.statusPanelText(0), notConnectedText);
        QVERIFY(!window.session().Sockets1->isOpen());
        // Closing leaves the nickname sequence and the unfinished line as they were. They are
        // cleared when the next connection begins, which newConnectionStartsClean() checks for
        // each way of beginning one.
        QCOMPARE(window.session().NickAttempt, 2);
        QCOMPARE(window.session().ReceiveBuffer, QByteArray(":srv 001 me2 :first"));

        window.SpeedButton1->click();
        QCOMPARE(pressable(window), busy);
        QVERIFY(client->server.waitForConnection());
        // The server numbers its clients from 0 in the order they connect, so the new connection
        // is number 1. It registers with the first nickname again, not with "me2", with which the
        // old one ended.
        QVERIFY(client->server.waitForLine(1, "NICK me"));
        QCOMPARE(window.session().CurrentNick, QByteArray("me"));
        QVERIFY(client->dialogs.asked.isEmpty());
    }

    // However a connection begins, nothing of the one before carries over: neither its
    // unfinished line, nor the rest of a line being dropped, nor where its nickname sequence and
    // its registration stood.
    void newConnectionStartsClean_data()
    {
        QTest::addColumn<QString>("begun"); // by the connect "button", the server "command" or a
                                            // "reconnect"
        QTest::addColumn<bool>("overlong"); // the connection ends inside an overlong line
        QTest::newRow("connect button, unfinished line") << "button" << false;
        QTest::newRow("connect button, overlong line") << "button" << true;
        QTest::newRow("server command, unfinished line") << "command" << false;
        QTest::newRow("reconnect, unfinished line") << "reconnect" << false;
        QTest::newRow("reconnect, overlong line") << "reconnect" << true;
    }

    void newConnectionStartsClean()
    {
        QFETCH(QString, begun);
        QFETCH(bool, overlong);
        if (begun == QLatin1String("reconnect")) {
            // Replaces the wait of an hour set in init(), so that the reconnect comes within the
            // time the test is ready to wait. The option Reconnect is stored before connecting,
            // too.
            client->window->session().keeper().setClock(
                {.firstReconnectWait = std::chrono::milliseconds(10)});
            Options::store({{Options::Id::Reconnect, 1}});
        }
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                              QStringLiteral("me2"));
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // Taken before anything else is sent, so it holds the registration alone. The second
        // connection has to repeat it line for line.
        const QList<QByteArray> registration = client->server.receivedLines(0);
        TForm2& window = *client->window;
        ScriptedServer& server = client->server;
        // Moves every piece of state that could carry over: the refusal advances the nickname
        // sequence, the welcome completes the registration, and the names lines belong to the
        // channel #c that is looked at in the end.
        QVERIFY(client->feed(":srv 433 * me :in use\r\n:srv 001 me2 :Welcome\r\n"
                             ":srv 353 me2 = #c :me2 n\r\n:srv 366 me2 #c :End\r\n"));
        if (overlong) {
            // 17 pieces of 65,536 bytes make 1,114,112 bytes without a single line end, which is
            // enough for the session to give the line up and start dropping its rest.
            for (int piece = 0; piece < 17; ++piece)
                server.send(0, QByteArray(64 * 1024, 'x'));
            QTRY_VERIFY(window.session().discardingOverlongLine);
        } else {
            server.send(0, ":n!u PRIVMSG #c :hel");
            // The half line must have reached the session before the connection is closed, or
            // there would be nothing to carry over.
            QTRY_COMPARE(window.session().ReceiveBuffer, QByteArray(":n!u PRIVMSG #c :hel"));
        }
        server.closeClient(0);
        // While a reconnect is waited for the disconnect button stays pressable, so the idle state
        // would not come in those rows.
        if (begun != QLatin1String("reconnect"))
            QTRY_COMPARE(pressable(window), idle);
        if (begun == QLatin1String("button")) {
            window.SpeedButton1->click();
        } else if (begun == QLatin1String("command")) {
            window.Edit1->setText(QStringLiteral("/server 127.0.0.1 %1").arg(server.port()));
            QTest::keyClick(window.Edit1, Qt::Key_Return);
        }

        QVERIFY(server.waitForConnection());
        QVERIFY(server.waitForLine(1, "CAP LS 302"));
        // The first line after the new registration is the probe. A kept half line would be joined
        // to its front, and a session still dropping an overlong line would swallow it. The
        // refusal must lead to the second nickname again, and the answer to PING shows that both
        // lines were handled.
        server.send(1, ":srv NOTICE * :*** Looking up your hostname\r\n:srv 433 * me :in use\r\n"
                       "PING :sync\r\n");
        QVERIFY(server.waitForLine(1, "PONG :sync"));
        const QList<QByteArray> sent{"NICK me2", "PONG :sync"};
        // "NICK me2" is the proof that the nickname sequence began anew: had it gone on from the
        // old connection, the second nickname would have been passed by.
        QCOMPARE(server.receivedLines(1), registration + sent);
        QVERIFY(window.Memo1->toPlainText()
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("* :*** Looking up your hostname")));
        // The channel says where its lines stopped, and nothing of the half line.
        const QStringList channelLines =
            ClientHarness::linesOf(client->channel(QStringLiteral("#c")));
        // A single line in the channel means that the half message ":hel" was shown neither when
        // the old connection ended nor when the new one began.
        QCOMPARE(channelLines.size(), 1);
        QVERIFY2(channelLines[0].startsWith(
                     QStringLiteral("red: --- Connection to 127.0.0.1:%1 ").arg(server.port())),
                 qPrintable(channelLines[0]));
    }

    // Every end of a connection but the user's own says in one line what happened and leaves
    // the window not connected, so that a line typed afterwards stays and only the log answers.
    // With the option Reconnect on, a connection that was up is made again later instead.
    void endOfAConnectionIsShown_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<Transcript>("logged"); // %1: the server, %2: its certificate's fingerprint
        QTest::addColumn<QString>("buttons");
        const bool off = false;
        const bool on = true;
        QTest::newRow("closed by the server")
            << Ending::ClosedByServer << off
            << Transcript{"log: --- Connection to %1 closed by the server"} << idle;
        QTest::newRow("reset by the server")
            << Ending::ResetByServer << off
            << Transcript{"log: --- Connection to %1 lost (Connection reset by peer)"} << idle;
        QTest::newRow("refused")
            << Ending::Refused << off
            << Transcript{"log: --- Could not connect to %1 (Connection refused)"} << idle;
        QTest::newRow("TLS handshake failed")
            << Ending::TlsHandshakeFailed << off
            << Transcript{"log: --- Secure connection to %1 failed (TLS handshake failed)"} << idle;
        QTest::newRow("certificate refused and not trusted")
            << Ending::CertificateRefused << off
            << Transcript{"log: --- Refused the certificate of %1 (self-signed), SHA-256 %2"}
            << idle;
        QTest::newRow("disconnected by the user")
            << Ending::DisconnectedByUser << off << Transcript{"log: --- Disconnected from %1"}
            << idle;
        // With a reconnect ahead the wording changes from "closed by the server" to "lost (closed
        // by the server)", and a second line announces the wait. The buttons stay as while
        // connecting, so that the wait can be called off.
        QTest::newRow("closed by the server, reconnecting")
            << Ending::ClosedByServer << on
            << Transcript{"log: --- Connection to %1 lost (closed by the server)",
                          "log: --- Reconnecting in N s"}
            << busy;
        QTest::newRow("reset by the server, reconnecting")
            << Ending::ResetByServer << on
            << Transcript{"log: --- Connection to %1 lost (Connection reset by peer)",
                          "log: --- Reconnecting in N s"}
            << busy;
        // The connection was never up, so there is nothing to make again: the result is the same
        // as with the option off.
        QTest::newRow("refused at once, not reconnected")
            << Ending::Refused << on
            << Transcript{"log: --- Could not connect to %1 (Connection refused)"} << idle;
    }

    void endOfAConnectionIsShown()
    {
        QFETCH(Ending, ending);
        QFETCH(bool, reconnect);
        QFETCH(Transcript, logged);
        QFETCH(QString, buttons);
        const bool secure =
            ending == Ending::TlsHandshakeFailed || ending == Ending::CertificateRefused;
        if (secure && !certificates)
            QSKIP("Qt has no TLS backend here");
        if (secure)
            QVERIFY2(certificates->isValid(), qPrintable(certificates->errorString()));
        Options::store({{Options::Id::Reconnect, reconnect ? 1 : 0}});
        TForm2& window = *client->window;
        // Used by the two TLS rows only, which need a server that behaves differently from the one
        // in the harness. The text in "server" is changed along with it, since the expected log
        // lines are built from that.
        std::optional<ScriptedServer> other;
        QString server = serverText(client->server);
        QString fingerprint;

        switch (ending) {
        case Ending::ClosedByServer:
        case Ending::ResetByServer:
        case Ending::DisconnectedByUser:
            QVERIFY(client->connectAs(QStringLiteral("me")));
            QCOMPARE(window.statusPanelText(0), connectedText);
            // An orderly close and a reset end the same connection in different ways, and the log
            // has to tell them apart; the third case goes through the window's own button.
            if (ending == Ending::ClosedByServer)
                client->server.closeClient(0);
            else if (ending == Ending::ResetByServer)
                client->server.resetClient(0);
            else
                window.SpeedButton2->click();
            break;
        case Ending::Refused:
            server = QStringLiteral("127.0.0.1:%1").arg(closedPort());
            window.ComboBox1->setEditText(server);
            window.SpeedButton1->click();
            break;
        case Ending::TlsHandshakeFailed:
            // A plain server answers the client's hello with a line of text.
            other.emplace();
            // The plus before the port asks for a secure connection. It is typed into the box but
            // left out of the expected text, because the log names the server without it.
            server = serverText(*other);
            window.ComboBox1->setEditText(QStringLiteral("127.0.0.1:+%1").arg(other->port()));
            window.SpeedButton1->click();
            QVERIFY(other->waitForConnection());
            // The text is no TLS record, so the handshake fails on the client's side while the TCP
            // connection itself is in order.
            other->send(0, "NOTICE * :plain text\r\n");
            break;
        case Ending::CertificateRefused: {
            other.emplace(certificates->serverConfiguration(TestCertificates::Kind::SelfSigned));
            server = serverText(*other);
            // The 32 bytes of the digest are written as upper-case pairs of hexadecimal digits
            // with colons between them, 95 characters in all, as the log shows them.
            fingerprint =
                QString::fromLatin1(certificates->certificate(TestCertificates::Kind::SelfSigned)
                                        .digest(QCryptographicHash::Sha256)
                                        .toHex(':')
                                        .toUpper());
            // Queued before connecting, because the question about the certificate is asked during
            // the handshake. The answer false means that the certificate is not trusted.
            client->dialogs.queue({false, {}});
            window.ComboBox1->setEditText(QStringLiteral("127.0.0.1:+%1").arg(other->port()));
            window.SpeedButton1->click();
            break;
        }
        }
        QTRY_VERIFY(!window.session().Sockets1->isOpen());
        // The socket may be closed before the last events have been handled. They are let through
        // first, so that a second line about the same end would be caught below.
        QVERIFY(queuedEventsDelivered());

        Transcript shown;
        // The question about the certificate is counted on its own below, so the lines of boxes
        // are left out, and the random wait is replaced by "N".
        for (const QString& line : client->takeTranscript()) {
            if (!line.startsWith(QLatin1String("box: ")))
                shown.append(withoutWait(line));
        }
        Transcript expected;
        // Only the certificate row has a fingerprint and a "%2" to put it in; the other rows have
        // a single place to fill.
        for (const QString& line : logged)
            expected.append(fingerprint.isEmpty() ? line.arg(server)
                                                  : line.arg(server, fingerprint));
        QCOMPARE(shown, expected);
        QCOMPARE(client->dialogs.asked.size(), ending == Ending::CertificateRefused ? 1 : 0);
        QCOMPARE(window.statusPanelText(0), notConnectedText);
        QCOMPARE(pressable(window), buttons);
        // The disconnect button being pressable after the end has just one reason here, a
        // reconnect that is being waited for. The keeper has to agree with the buttons in both
        // directions.
        QCOMPARE(window.session().keeper().waiting(), buttons == busy);

        window.Edit1->setText(QStringLiteral("hello"));
        QTest::keyClick(window.Edit1, Qt::Key_Return);
        QCOMPARE(window.Edit1->text(), QStringLiteral("hello"));
        QCOMPARE(client->takeTranscript(), Transcript{"log: Uhm Try connecting to a server first"});

        // A join from a channels dialog finds no socket: nothing more has ended.
        SettingsStore().rewriteList(QStringLiteral("Channels"), {"#a"});
        // The channel was stored before the dialog is opened, so that there is a first row to
        // choose.
        window.SpeedButton3->click();
        auto* dialog = window.findChild<TForm6*>(QStringLiteral("Form6"));
        QVERIFY(dialog);
        dialog->ListBox1->setCurrentRow(0);
        dialog->BitBtn1->click();
        // Neither a JOIN nor a second line about the end of the connection may appear, and a wait
        // for a reconnect must run on undisturbed.
        QCOMPARE(client->takeTranscript(), Transcript());
        QCOMPARE(pressable(window), buttons);
        QCOMPARE(window.session().keeper().waiting(), buttons == busy);
        QVERIFY(!window.session().Sockets1->isOpen());
    }

    // The status bar says the user is away once the server has marked them so, and no longer
    // once it says they are back, or once the connection has ended.
    void awayIsShownAsTheServerAnswers()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2& window = *client->window;
        ClientHarness::type(window.Edit1, QStringLiteral("/away gone fishing"));
        QVERIFY(client->server.waitForLine(0, "AWAY :gone fishing"));
        // Sending AWAY alone changes nothing in the panel. After this round trip it still has to
        // be empty, as the server has not confirmed it yet.
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(window.statusPanelText(1), QString());

        QVERIFY(client->feed(":srv 306 me :You have been marked as being away\r\n"));
        QCOMPARE(window.statusPanelText(1), QStringLiteral("Away"));
        QVERIFY(client->feed(":srv 305 me :You are no longer marked as being away\r\n"));
        QCOMPARE(window.statusPanelText(1), QString());

        QVERIFY(client->feed(":srv 306 me :You have been marked as being away\r\n"));
        // No event is handled between the click and the comparison, so the panel has to be cleared
        // by the disconnect itself.
        window.SpeedButton2->click();
        QCOMPARE(window.statusPanelText(1), QString());
    }

    // When the server echoes what the user sends, what /msg shows in the log comes with the echo.
    void messageShowsFromItsEcho()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2& window = *client->window;
        QVERIFY(client->enableCapability("echo-message"));
        ClientHarness::type(window.Edit1, QStringLiteral("/msg op psst"));
        QVERIFY(client->server.waitForLine(0, "PRIVMSG op :psst"));
        // The message has gone out but no echo has come, so the transcript holds the sent line and
        // no log line.
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: PRIVMSG op :psst"});
        // The echo carries the user's own nickname as its sender. It must be shown as an outgoing
        // message, "->op<-", and not as one received from "me".
        QVERIFY(client->feed(":me!me@127.0.0.1 PRIVMSG op :psst\r\n"));
        QCOMPARE(client->takeTranscript(), (Transcript{"log: ->op<- psst", "trace: PRIVMSG"}));
    }

    void disconnectedByTheUser()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2& window = *client->window;
        SocketEvents events(window.session().Sockets1);
        window.SpeedButton2->click();
        // Compared straight after the click: the window sets its state itself and does not wait
        // for an event from the socket.
        QCOMPARE(pressable(window), idle);
        QVERIFY(!window.session().Sockets1->isOpen());
        QVERIFY(client->server.waitForDisconnected(0));
        QVERIFY(queuedEventsDelivered());
        // A disconnect asked for by the user raises no event, not even "closed". The queue is
        // emptied first, so that one on its way would have been recorded.
        QCOMPARE(events.seen, QStringList());
        QCOMPARE(window.statusPanelText(0), notConnectedText);
        // No quit command: the connection is simply cut, and the log marks where it ended.
        QCOMPARE(client->takeTranscript(),
                 Transcript{"log: --- Disconnected from " + serverText(client->server)});
    }

    // The old connection is closed by the socket layer, so the window carries on with the new one.
    void serverCommandWhileConnected()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2& window = *client->window;
        // Compared again after the change of server: the old connection must have received nothing
        // beyond its registration, so it gets no QUIT and no copy of the typed command.
        const QList<QByteArray> registration = client->server.receivedLines(0);
        window.Edit1->setText(QStringLiteral("/server 127.0.0.1 %1").arg(client->server.port()));
        QTest::keyClick(window.Edit1, Qt::Key_Return);
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForDisconnected(0));
        QVERIFY(client->server.waitForLine(1, "NICK me"));
        QCOMPARE(client->server.receivedLines(0), registration);
        QCOMPARE(pressable(window), busy);

        window.Edit1->setText(QStringLiteral("hello"));
        QTest::keyClick(window.Edit1, Qt::Key_Return);
        QVERIFY(client->server.waitForLine(1, "hello"));
    }

    // A box of the connect attempt runs its own event loop, in which the connection that is up
    // goes on being served; the attempt stopped before touching it.
    void connectionIsServedWhileABoxIsOpen()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // Runs in place of the box. The server sends PING and waits for the answer before the
        // handler returns, so PONG can only come if the session works while the box is open.
        client->dialogs.handler = [this](const Dialogs::Request&) {
            client->server.send(0, "PING :during\r\n");
            // The result cannot be checked here, as QVERIFY returns without a value and the
            // handler has to give an answer. The transcript checks it instead: PONG has to stand
            // before the box.
            [[maybe_unused]] const bool answered = client->server.waitForLine(0, "PONG :during");
            return Dialogs::Answer{};
        };
        TForm2& window = *client->window;
        // The blank behind the word makes it a server command, but the host is empty, which leads
        // to the box.
        window.Edit1->setText(QStringLiteral("/server "));
        QTest::keyClick(window.Edit1, Qt::Key_Return);
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"sent: PONG :during", "box: No IP Address Specified"}));
        QVERIFY(client->feed(":srv 001 me :still up\r\n"));
        QCOMPARE(client->takeTranscript(), Transcript{"log: me :still up"});
    }

    // One window failing and being disconnected leaves another window's connection alone.
    void windowsConnectIndependently()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2& first = *client->window;
        SocketEvents firstEvents(first.session().Sockets1);
        TForm2* second = client->frame->SpeedButton1Click();
        // Nothing listens on this port, so the second window's attempt is refused while the first
        // stays connected.
        second->ComboBox1->setEditText(QStringLiteral("127.0.0.1:%1").arg(closedPort()));
        second->SpeedButton1->click();
        QTRY_VERIFY(!second->session().Sockets1->isOpen());
        second->SpeedButton2->click();
        QCOMPARE(pressable(*second), idle);
        QCOMPARE(second->statusPanelText(0), notConnectedText);

        QVERIFY(client->feed(":srv 001 me :still here\r\n"));
        QCOMPARE(client->takeTranscript(), Transcript{"log: me :still here"});
        // Compared as a set, since the number of data events depends on how the bytes were split
        // on their way. What counts is that neither "closed" nor "error" is among them.
        QCOMPARE(QSet<QString>(firstEvents.seen.cbegin(), firstEvents.seen.cend()),
                 QSet<QString>{"data"});
        QCOMPARE(pressable(first), busy);
        QCOMPARE(first.statusPanelText(0), connectedText);
    }

    // The connect button takes "host:port" from the server list, the server command "host port"
    // from the command line; either reaches IPv4, IPv6 and looked-up hosts.
    void connectingReachesTheServer_data()
    {
        QTest::addColumn<QHostAddress>("listenOn");
        QTest::addColumn<QString>("text"); // %1: the port; typed when it begins with a slash
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("serverBox"); // what the box of servers shows then
        const QHostAddress ipv4(QHostAddress::LocalHost);
        const QHostAddress ipv6(QHostAddress::LocalHostIPv6);
        const QHostAddress localhost = firstAddressOf(QStringLiteral("localhost"));
        QTest::newRow("dotted IPv4 address") << ipv4 << "127.0.0.1:%1"
                                             << "127.0.0.1"
                                             << "127.0.0.1:%1";
        // The brackets keep the colons of the address apart from the one before the port. The
        // socket gets the bare "::1", while the box goes on showing the form with brackets.
        QTest::newRow("IPv6 address in brackets") << ipv6 << "[::1]:%1"
                                                  << "::1"
                                                  << "[::1]:%1";
        QTest::newRow("host name, looked up") << localhost << "localhost:%1"
                                              << "localhost"
                                              << "localhost:%1";
        QTest::newRow("server command, IPv4") << ipv4 << "/server 127.0.0.1 %1"
                                              << "127.0.0.1"
                                              << "127.0.0.1:%1";
        // On the command line a blank separates host and port, so no brackets are typed. The box
        // still has to show them, as its text must be readable as "host:port" again.
        QTest::newRow("server command, IPv6") << ipv6 << "/server ::1 %1"
                                              << "::1"
                                              << "[::1]:%1";
        QTest::newRow("server command, host name") << localhost << "/server localhost %1"
                                                   << "localhost"
                                                   << "localhost:%1";
    }

    void connectingReachesTheServer()
    {
        QFETCH(QHostAddress, listenOn);
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, serverBox);
        if (!listenOn.isLoopback())
            QSKIP("the name does not resolve to a loopback address here");
        ScriptedServer server(listenOn);
        if (!server.isListening())
            QSKIP("no such loopback address here");
        TForm2& window = *client->window;
        if (text.startsWith(QLatin1Char('/'))) {
            window.Edit1->setText(text.arg(server.port()));
            QTest::keyClick(window.Edit1, Qt::Key_Return);
        } else {
            window.ComboBox1->setEditText(text.arg(server.port()));
            window.SpeedButton1->click();
        }
        // The socket's address and port are set during the click or key press, before anything has
        // connected, so they can be compared without waiting.
        QCOMPARE(window.session().Sockets1->IPAddr, address);
        QCOMPARE(window.session().Sockets1->Port, QString::number(server.port()));
        QCOMPARE(window.ComboBox1->currentText(), serverBox.arg(server.port()));
        QVERIFY(server.waitForConnection());
        // No nickname is stored in this test, so the line is NICK and a blank with nothing after
        // it.
        QVERIFY(server.waitForLine(0, "NICK "));
        QCOMPARE(window.statusPanelText(0), connectedText);
        QCOMPARE(pressable(window), busy);
        QVERIFY(client->dialogs.asked.isEmpty());
    }

    // A port may be given by its name in the system's services list.
    void serviceNameIsAcceptedAsPort()
    {
        const ListeningService service = listeningService();
        if (!service.server)
            QSKIP("no TCP service of the system's list has a free loopback port here");
        TForm2& window = *client->window;
        window.ComboBox1->setEditText(QStringLiteral("127.0.0.1:") + service.name);
        window.SpeedButton1->click();
        QVERIFY(service.server->waitForConnection());
        QVERIFY(service.server->waitForLine(0, "NICK "));
        // The socket keeps the name as it was typed; the number behind it is not written back.
        QCOMPARE(window.session().Sockets1->Port, service.name);
        QVERIFY(client->dialogs.asked.isEmpty());
    }

    // Each box stops the attempt with the window left as connecting, until the disconnect button
    // gives the connect button back and does nothing else.
    void connectButtonBoxes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<Dialogs::Kind>("kind");
        QTest::addColumn<QString>("box");
        const auto message = Dialogs::Kind::Message;
        const QString noPort = QStringLiteral("No Port Specified");
        // Host and port are both missing here, and the box speaks of the port: the port is checked
        // first.
        QTest::newRow("no server") << ""
                                   << ""
                                   << "" << message << noPort;
        QTest::newRow("no colon") << "host"
                                  << "host"
                                  << "" << message << noPort;
        QTest::newRow("colon at the end") << "host:"
                                          << "host"
                                          << "" << message << noPort;
        QTest::newRow("colon at the start") << ":6667"
                                            << ""
                                            << "6667" << message << "No IP Address Specified";
        // The text is divided at the first colon only, so "a:b:c" gives the host "a" and the port
        // "b:c". That port is neither empty nor a number, which brings an error box instead of a
        // message.
        QTest::newRow("two colons: the port holds the second")
            << "a:b:c"
            << "a"
            << "b:c" << Dialogs::Kind::Error << "'b:c' is not a valid integer value";
        // Names under "invalid" are reserved and do not resolve, so the lookup fails without
        // depending on a real host.
        QTest::newRow("host that resolves to nothing")
            << "no-such-host.invalid:6667"
            << "no-such-host.invalid"
            << "6667" << message << "Cannot convert host address";
    }

    void connectButtonBoxes()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(Dialogs::Kind, kind);
        QFETCH(QString, box);
        TForm2& window = *client->window;
        window.ComboBox1->setEditText(text);
        window.SpeedButton1->click();
        QCOMPARE(window.session().Sockets1->IPAddr, address);
        QCOMPARE(window.session().Sockets1->Port, port);
        // The host name is looked up in the background, so its box may come later.
        QTRY_COMPARE_WITH_TIMEOUT(client->dialogs.asked.size(), 1, 30000);
        const Dialogs::Request& shown = client->dialogs.asked.first();
        QCOMPARE(shown.kind, kind);
        QCOMPARE(shown.text, box);
        // The caption and the pair of buttons are checked for message boxes only; the error box
        // about the port is checked by its kind and text.
        if (kind == Dialogs::Kind::Message) {
            QCOMPARE(shown.caption, QStringLiteral("WINSOCK ERROR"));
            QCOMPARE(shown.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        }
        QCOMPARE(pressable(window), busy);
        QVERIFY(!window.session().Sockets1->isOpen());

        // Watched only from here on, so events of the failed attempt do not count. The click must
        // raise none and open no second box.
        SocketEvents events(window.session().Sockets1);
        window.SpeedButton2->click();
        QCOMPARE(pressable(window), idle);
        QVERIFY(queuedEventsDelivered());
        QCOMPARE(events.seen, QStringList());
        QCOMPARE(client->dialogs.asked.size(), 1);
        QCOMPARE(window.statusPanelText(0), notConnectedText);
    }

    // The outer size decides; the status bar stays along the bottom.
    void layoutFollowsTheSize_data()
    {
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QSize>("log");
        QTest::addColumn<int>("commandLineWidth");
        QTest::addColumn<int>("commandLineTop");
        QTest::addColumn<int>("serverListLeft");
        // All numbers follow from the outer size. The log is 8 narrower and 115 lower than the
        // window, the command line starts 75 above the bottom edge, and the server list 188 left
        // of the right edge: 400 x 300 gives 392 x 185, 225 and 212.
        QTest::newRow("400 x 300") << QSize(400, 300) << QSize(392, 185) << 392 << 225 << 212;
        QTest::newRow("design size") << QSize(323, 300) << QSize(315, 185) << 315 << 225 << 135;
        QTest::newRow("640 x 480") << QSize(640, 480) << QSize(632, 365) << 632 << 405 << 452;
    }

    void layoutFollowsTheSize()
    {
        QFETCH(QSize, outer);
        QFETCH(QSize, log);
        QFETCH(int, commandLineWidth);
        QFETCH(int, commandLineTop);
        QFETCH(int, serverListLeft);
        TForm2& window = *client->window;
        window.resize(outer);
        QCOMPARE(window.size(), outer);
        QCOMPARE(window.Memo1->size(), log);
        QCOMPARE(window.Memo1->pos(), QPoint(0, 36));
        QCOMPARE(window.Edit1->width(), commandLineWidth);
        QCOMPARE(window.Edit1->pos(), QPoint(0, commandLineTop));
        QCOMPARE(window.ComboBox1->pos(), QPoint(serverListLeft, 8));
        // QRect::bottom() is the last row inside the rectangle, so a bar that touches the lower
        // edge ends at the height less one.
        QCOMPARE(window.StatusBar1->geometry().bottom(), window.widget()->height() - 1);
        QCOMPARE(window.StatusBar1->width(), window.widget()->width());
    }

    // Every row of the command line's behaviour. Connected means registered as "me" with the
    // scripted server; otherwise the window is new.
    void commandLine_data()
    {
        QTest::addColumn<Typed>("typed");
        QTest::addColumn<Outcome>("outcome");
        const bool connected = true;
        const bool idleState = false;
        const Transcript notYet{"log: Uhm Try connecting to a server first"};
        const Transcript noAddress{"box: No IP Address Specified"};
        const QString host = QStringLiteral("localhost");
        const QString defaultPort = QStringLiteral("6667");
        // The box shows the server as if it had been chosen there, and the line is cleared.
        const auto connectingTo = [&host](const QString& port) {
            // The host is captured by reference, which is fine because the function is used only
            // while this one runs.
            return Outcome{.address = host,
                           .port = port,
                           .connects = true,
                           .kept = false,
                           .buttons = busy,
                           .serverBox = host + QLatin1Char(':') + port};
        };
        const Outcome connecting = connectingTo(defaultPort);

        QTest::newRow("server command") << Typed{"/server localhost", idleState} << connecting;
        QTest::newRow("server command while connected")
            << Typed{"/server localhost", connected} << connecting;
        QTest::newRow("upper-case server command")
            << Typed{"/SERVER localhost", idleState} << connecting;
        QTest::newRow("mixed-case server command")
            << Typed{"/Server localhost", connected} << connecting;
        QTest::newRow("server command without slash")
            << Typed{"server localhost", idleState} << connecting;
        // A port of one or two characters is not taken: the default 6667 replaces "80" and "7"
        // alike. The port of the scripted server is longer and is used as typed.
        QTest::newRow("two-character port is replaced")
            << Typed{"/server localhost 80", idleState} << connecting;
        QTest::newRow("one-character port is replaced")
            << Typed{"/server localhost 7", connected} << connecting;
        QTest::newRow("longer port is kept")
            << Typed{"/server localhost %port", idleState} << connectingTo("%port");
        QTest::newRow("longer port is kept while connected")
            << Typed{"/server localhost %port", connected} << connectingTo("%port");
        // The plus belongs to the port's text, so the socket's port and the box both keep it, and
        // the same text asks for a secure connection when used again.
        QTest::newRow("secure port keeps its plus in the box")
            << Typed{"/server localhost +%port", idleState} << connectingTo("+%port");
        // Everything behind the host's blank is the port, "x" included. Address and port are
        // already set when the number is found to be invalid, but the buttons and the box of
        // servers stay as they were.
        QTest::newRow("port that is no number")
            << Typed{"/server localhost %port x", idleState}
            << Outcome{.address = host,
                       .port = "%port x",
                       .transcript = {"error: '%port x' is not a valid integer value"}};
        QTest::newRow("port that is no number while connected")
            << Typed{"/server localhost %port x", connected}
            << Outcome{.address = host,
                       .port = "%port x",
                       .transcript = {"error: '%port x' is not a valid integer value"}};
        QTest::newRow("server command without host")
            << Typed{"/server ", idleState}
            << Outcome{
                   .address = "", .port = defaultPort, .transcript = noAddress, .buttons = busy};
        // The line is divided at each blank. The second blank therefore yields an empty host, and
        // "localhost" lands in the port, where it is long enough not to be replaced by the
        // default.
        QTest::newRow("two blanks before the host")
            << Typed{"/server  localhost", connected}
            << Outcome{.address = "", .port = host, .transcript = noAddress, .buttons = busy};
        // Without a blank behind it the word is no server command. It is handled like any other
        // line: answered with the hint before a connection, and sent as "server" once there is
        // one.
        QTest::newRow("server word alone before a connection")
            << Typed{"/server", idleState} << Outcome{.transcript = notYet};
        QTest::newRow("server word alone goes out when connected")
            << Typed{"/server", connected}
            << Outcome{.transcript = {"sent: server"}, .kept = false};

        QTest::newRow("line before a connection")
            << Typed{"hello", idleState} << Outcome{.transcript = notYet};
        QTest::newRow("empty line before a connection")
            << Typed{"", idleState} << Outcome{.transcript = notYet};
        QTest::newRow("nickname command before a connection")
            << Typed{"/nick b", idleState} << Outcome{.transcript = notYet};

        QTest::newRow("raw line") << Typed{"hello", connected}
                                  << Outcome{.transcript = {"sent: hello"}, .kept = false};
        // An empty line is not held back when connected; it goes out as an empty line.
        QTest::newRow("empty line")
            << Typed{"", connected} << Outcome{.transcript = {"sent: "}, .kept = false};
        QTest::newRow("no command is translated")
            << Typed{"/join #a", connected}
            << Outcome{.transcript = {"sent: join #a"}, .kept = false};
        QTest::newRow("case and blanks go out as typed")
            << Typed{"/PRIVMSG #a :  two  blanks ", connected}
            << Outcome{.transcript = {"sent: PRIVMSG #a :  two  blanks "}, .kept = false};
        QTest::newRow("non-ASCII text")
            << Typed{QStringLiteral("/privmsg #a :gr\u00fc\u00dfe"), connected}
            << Outcome{.transcript = {QStringLiteral("sent: privmsg #a :gr\u00fc\u00dfe")},
                       .kept = false};
        QTest::newRow("nickname command")
            << Typed{"/nick b", connected}
            << Outcome{.transcript = {"sent: nick b"}, .kept = false, .nick = "b"};
        QTest::newRow("upper-case nickname command")
            << Typed{"/NICK b", connected}
            << Outcome{.transcript = {"sent: NICK b"}, .kept = false, .nick = "b"};
        QTest::newRow("only the next word is the nickname")
            << Typed{"/nick b extra", connected}
            << Outcome{.transcript = {"sent: nick b extra"}, .kept = false, .nick = "b"};
        QTest::newRow("nickname command alone keeps the nickname")
            << Typed{"/nick", connected} << Outcome{.transcript = {"sent: nick"}, .kept = false};
        // The word must be exactly "nick" to count: "nickserv" and "nickname" begin with it but
        // are sent without touching the current nickname.
        QTest::newRow("a command to services keeps the nickname")
            << Typed{"/nickserv identify PASSWORD", connected}
            << Outcome{.transcript = {"sent: nickserv identify PASSWORD"}, .kept = false};
        QTest::newRow("a longer word keeps the nickname")
            << Typed{"/nickname x", connected}
            << Outcome{.transcript = {"sent: nickname x"}, .kept = false};
        // Unlike "server" and "notice", this command needs its slash to be noticed. The line goes
        // out all the same, but the window keeps the nickname it had.
        QTest::newRow("nickname command without slash")
            << Typed{"nick b", connected} << Outcome{.transcript = {"sent: nick b"}, .kept = false};

        // Without an echo from the server the window shows the message itself, and the log line
        // comes before the sent one. messageShowsFromItsEcho() covers the other case.
        QTest::newRow("private message is shown in the log")
            << Typed{"/msg n hi there", connected}
            << Outcome{.transcript = {"log: ->n<- hi there", "sent: PRIVMSG n :hi there"},
                       .kept = false};
        QTest::newRow("notice without slash")
            << Typed{"notice #a all", connected}
            << Outcome{.transcript = {"log: ->-#a- all", "sent: NOTICE #a :all"}, .kept = false};
        QTest::newRow("reason of several words")
            << Typed{"/quit going home", connected}
            << Outcome{.transcript = {"sent: QUIT :going home"}, .kept = false};
        // There is no channel to take as the default in this window, so a usage line is logged and
        // nothing is sent; the command line is cleared even so.
        QTest::newRow("part needs a channel here")
            << Typed{"/part", connected}
            << Outcome{.transcript = {"log: --- Usage: /part #CHANNEL [REASON]"}, .kept = false};
        QTest::newRow("private message before a connection")
            << Typed{"/msg n hi", idleState} << Outcome{.transcript = notYet};

        QTest::newRow("keypad Enter") << Typed{"hello", connected, Qt::Key_Enter}
                                      << Outcome{.transcript = {"sent: hello"}, .kept = false};
        // An empty outcome states that nothing at all may change, with the typed text still in the
        // line.
        QTest::newRow("other key while connected")
            << Typed{"hello", connected, Qt::Key_Escape} << Outcome{};
        QTest::newRow("other key before a connection")
            << Typed{"/server localhost", idleState, Qt::Key_Escape} << Outcome{};
    }

    void commandLine()
    {
        QFETCH(Typed, typed);
        QFETCH(Outcome, outcome);
        const QString port = QString::number(client->server.port());
        // The server's port is known only at run time, so the rows carry "%port". The text is
        // taken by value because replace() changes it in place.
        const auto withPort = [&port](QString text) {
            return text.replace(QLatin1String("%port"), port);
        };
        if (typed.connected)
            QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2& window = *client->window;
        // Everything a row may leave out is recorded before the key is pressed. For a connected
        // row that is after registering, so "unchanged" means the values of the running
        // connection.
        const QString addressBefore = window.session().Sockets1->IPAddr;
        const QString portBefore = window.session().Sockets1->Port;
        const QByteArray nickBefore = window.session().CurrentNick;
        const QString buttonsBefore = pressable(window);
        const QString serverBoxBefore = window.ComboBox1->currentText();

        const QString text = withPort(typed.text);
        window.Edit1->setText(text);
        QTest::keyClick(window.Edit1, typed.key);

        QCOMPARE(window.session().Sockets1->IPAddr,
                 outcome.address ? withPort(*outcome.address) : addressBefore);
        QCOMPARE(window.session().Sockets1->Port,
                 outcome.port ? withPort(*outcome.port) : portBefore);
        QCOMPARE(window.Edit1->text(), outcome.kept ? text : QString());
        QCOMPARE(window.session().CurrentNick, outcome.nick.value_or(nickBefore));
        QCOMPARE(pressable(window), outcome.buttons.value_or(buttonsBefore));
        QCOMPARE(window.ComboBox1->currentText(),
                 outcome.serverBox ? withPort(*outcome.serverBox) : serverBoxBefore);
        // Read right after the key, before any event: a new attempt counts as open from its start,
        // and a command that failed must leave an existing connection open.
        QCOMPARE(window.session().Sockets1->isOpen(), typed.connected || outcome.connects);

        // The attempt itself is not followed: it is cut while its host is being looked up.
        if (outcome.connects)
            window.session().Sockets1->Disconnect();
        // A new connection closes the old one; otherwise the old one answers, after all that
        // the line sent.
        if (typed.connected && outcome.connects)
            QVERIFY(client->server.waitForDisconnected(0));
        else if (typed.connected)
            QVERIFY(client->feed(QByteArray()));
        // The transcript is compared whole and in order, so a line too many fails the row just as
        // a missing one does.
        Transcript expected;
        for (const QString& line : outcome.transcript)
            expected.append(withPort(line));
        QCOMPARE(client->takeTranscript(), expected);
    }

    // The window goes at once or while its nickname prompt is open, with its lines still coming;
    // what is still on its way never reaches it, and closing sends nothing. A nickname typed into
    // the prompt once the window has gone goes nowhere.
    void closedWindowIsNeverReachedByALateEvent_data()
    {
        QTest::addColumn<bool>("whilePromptIsOpen");
        QTest::addColumn<QString>("typed"); // into the prompt, once the window has gone
        QTest::newRow("closed between events") << false << QString();
        QTest::newRow("closed while its nickname prompt is open, cancelled") << true << QString();
        QTest::newRow("closed while its nickname prompt is open, answered")
            << true << QStringLiteral("late");
    }

    void closedWindowIsNeverReachedByALateEvent()
    {
        QFETCH(bool, whilePromptIsOpen);
        QFETCH(QString, typed);
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // Becomes null when the window is deleted, which is how the test learns that it has really
        // gone and not merely been hidden.
        QPointer<TForm2> window = client->window;
        // Read now, because the window can no longer be asked once it has been deleted.
        const int tag = window->Tag;
        const QList<QByteArray> registration = client->server.receivedLines(0);
        QTimer stream;
        QObject::connect(&stream, &QTimer::timeout, &stream, [this] {
            // The timer goes on after the window has closed its connection, so the sending stops
            // as soon as the server no longer has its client.
            if (client->server.isConnected(0))
                client->server.send(0, QByteArray(":srv 372 me :- tick\r\n").repeated(20));
        });
        stream.start(1);
        // At least one line has to be shown before the window is closed, so that the stream is
        // known to be running.
        QTRY_VERIFY(window->Memo1->toPlainText().contains(QStringLiteral("- tick")));

        if (whilePromptIsOpen) {
            // The box's own event loop runs until the window has gone, as a modal box's would.
            client->dialogs.handler = [window, typed](const Dialogs::Request&) {
                // The window is closed from inside the prompt, and the handler stays until it has
                // been deleted or 5 seconds have passed. The session code that opened the prompt
                // therefore returns into a window that no longer exists.
                if (window) {
                    window->close();
                    [[maybe_unused]] const bool gone =
                        QTest::qWaitFor([&window] { return window.isNull(); }, 5000);
                }
                return Dialogs::Answer{true, typed};
            };
            // No further nickname is stored, so the refusal opens the prompt. The 50 lines behind
            // it travel in the same send and may still be unread when the window goes.
            client->server.send(0, ":srv 433 * me :in use\r\n" +
                                       QByteArray(":srv 372 me :- behind\r\n").repeated(50));
        } else {
            window->close();
        }
        QTRY_VERIFY(window.isNull());
        QVERIFY(client->server.waitForDisconnected(0));
        stream.stop();
        // Lets through what was still queued for the window; anything that reached for it after
        // its deletion would do so here.
        QVERIFY(queuedEventsDelivered());

        QCOMPARE(client->dialogs.texts(),
                 whilePromptIsOpen
                     ? QStringList{QStringLiteral(
                                       "Sorry all nicknames in use on 127.0.0.1:%1, type another")
                                       .arg(client->server.port())}
                     : QStringList());
        // The window must also have left the shared list of server windows, where it was entered
        // under its tag.
        QCOMPARE(ServerWindows.find(QString::number(tag)), -1);
        // The server has the registration and nothing more, so neither a QUIT nor the nickname
        // typed too late was sent.
        QCOMPARE(client->server.receivedLines(0), registration);
    }

    void channelsDialogsBelongToTheWindow()
    {
        TForm2* window = client->window;
        // Three clicks have to give three dialogs; an open one is not brought back instead.
        for (int click = 0; click < 3; ++click)
            window->SpeedButton3->click();
        const QList<TForm6*> dialogs =
            window->findChildren<TForm6*>(QStringLiteral("Form6"), Qt::FindDirectChildrenOnly);
        QCOMPARE(dialogs.size(), 3);
        // The plain pointers would dangle once the window is closed. These turn null instead, so
        // the deletion of each dialog can be observed.
        QList<QPointer<TForm6>> watched;
        for (TForm6* dialog : dialogs) {
            QVERIFY(dialog->isVisible());
            QVERIFY(!dialog->isModal());
            watched.append(dialog);
        }

        window->close();
        QTRY_VERIFY(std::all_of(watched.cbegin(), watched.cend(),
                                [](const QPointer<TForm6>& dialog) { return dialog.isNull(); }));
    }

    // The log shows what the server sends as it is: nothing in it is read as markup.
    void serverTextIsPlainInTheLog()
    {
        QVERIFY(client->connectAs(QStringLiteral("me")));
        auto* log = client->window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        QVERIFY(log);
        QVERIFY(log->isReadOnly());
        QVERIFY(client->feed(":srv 001 me :<b>bold</b> &amp; <a href='x'>link</a>\r\n"));
        QCOMPARE(client->takeTranscript(),
                 Transcript{"log: me :<b>bold</b> &amp; <a href='x'>link</a>"});
        // Compared in the widget itself as well as in the transcript. If the text were read as
        // markup, the tags would be missing here and "&amp;" would have become "&".
        QVERIFY(log->toPlainText().startsWith(
            QStringLiteral("me :<b>bold</b> &amp; <a href='x'>link</a>\n")));
    }

    // The log draws no formatting: its codes are left out, the text between them kept.
    void formattingCodesAreLeftOutOfTheLog_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Transcript>("logged");
        QTest::newRow("services notice in bold")
            << caretBytes(":SaslServ!SaslServ@services. NOTICE me :^B1^B failed login since last "
                          "login.")
            << Transcript{"log: -SaslServ- 1 failed login since last login."};
        // The parameters of a code have to go with it: "4,1" after ^C and the six digits "00ff00"
        // after ^D vanish, while "red" and "hex" stay. A ^C without digits just ends the colour.
        QTest::newRow("colours and styles of the message of the day")
            << caretBytes(":srv 372 me :- ^C4,1red^C ^]^_styled^O plain ^D00ff00hex")
            << Transcript{"log: me :- red styled plain hex"};
        // The window does not know this channel, so the line is logged whole behind an error text.
        // The codes are removed from it on this path too.
        QTest::newRow("a line that failed")
            << caretBytes(":n!u PRIVMSG #none :^Bbold")
            << Transcript{"log: --- List index out of bounds: :n!u PRIVMSG #none :bold"};
    }

    void formattingCodesAreLeftOutOfTheLog()
    {
        QFETCH(QByteArray, line);
        QFETCH(Transcript, logged);
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(line + "\r\n"));
        QCOMPARE(client->takeTranscript().filter(QRegularExpression(QStringLiteral("^log: "))),
                 logged);
    }

    // Long runs get zero-width wrap points in the log so that it can lay them out; what is copied
    // is the text as the server sent it, its own zero-width space included.
    void copyingFromTheLogGivesTheTextAsReceived_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("keyboard") << "keyboard";
        QTest::newRow("context menu") << "context menu";
        QTest::newRow("selection clipboard") << "selection";
    }

    void copyingFromTheLogGivesTheTextAsReceived()
    {
        QFETCH(QString, how);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (how == QLatin1String("selection") && !clipboard->supportsSelection())
            QSKIP("The platform has no selection clipboard");
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QPlainTextEdit* log = client->window->Memo1;
        // Anything already in the log would be copied along with the line under test.
        log->clear();
        const QString zeroWidthSpace = QStringLiteral("\u200b");
        // The server's own zero-width space sits where the first wrap point goes.
        const QString received =
            QString(1000, QLatin1Char('x')) + zeroWidthSpace + QString(2000, QLatin1Char('x'));
        QVERIFY(client->feed(":srv 372 " + received.toUtf8() + "\r\n"));
        // One of the four is the server's own and three are wrap points. The copy must lose
        // exactly those three, so removing every zero-width space would fail as surely as removing
        // none.
        QCOMPARE(log->toPlainText().count(zeroWidthSpace), 4);

        // Both clipboards are emptied, so that text left from an earlier row cannot pass for this
        // one's result.
        clipboard->clear(QClipboard::Clipboard);
        clipboard->clear(QClipboard::Selection);
        log->setFocus();
        // Selecting everything is already enough for the selection clipboard, so that row needs no
        // further step.
        QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
        if (how == QLatin1String("keyboard")) {
            QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        } else if (how == QLatin1String("context menu")) {
            // createStandardContextMenu() hands the menu over to its caller, hence the unique_ptr.
            // The action is found by its object name, which does not depend on the language of the
            // menu.
            const std::unique_ptr<QMenu> menu(log->createStandardContextMenu());
            auto* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
            QVERIFY(copy && copy->isEnabled());
            copy->trigger();
        }
        const QClipboard::Mode mode =
            how == QLatin1String("selection") ? QClipboard::Selection : QClipboard::Clipboard;
        QCOMPARE(clipboard->text(mode), received + QLatin1Char('\n'));
    }

    void linksInTheLogAreUnderlinedAndOpenOnClick_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("link");
        // The full stop that ends the sentence touches the link but must not become part of it.
        QTest::newRow("link in a sentence")
            << QByteArray("- rules at https://example.org/rules. Be nice")
            << QStringLiteral("https://example.org/rules");
        // The prefix has 19 characters, so the link is 1,519 long and gets a wrap point inside.
        // The address that is opened must not contain that extra character.
        const QString overlong = QStringLiteral("irc://example.net/#") + QString(1500, u'a');
        QTest::newRow("link across a wrap point") << ("- " + overlong.toUtf8()) << overlong;
    }

    void linksInTheLogAreUnderlinedAndOpenOnClick()
    {
        QFETCH(QByteArray, received);
        QFETCH(QString, link);
        // Stands in place of the browser and records the links that are opened, so it has to exist
        // before the first click.
        LinkRecorder browser;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QPlainTextEdit* log = client->window->Memo1;
        log->clear();
        QVERIFY(client->feed(":srv 372 me :" + received + "\r\n"));
        // Only the first ten characters are searched for, because a wrap point may interrupt the
        // full link in the log's text.
        const int start = int(log->toPlainText().indexOf(link.left(10)));
        QVERIFY(start >= 0);
        QTextCursor at(log->document());
        // charFormat() describes the character before the cursor. One past the start is thus the
        // link's first character, which is underlined, and the start itself stands for the blank
        // in front, which is not.
        at.setPosition(start + 1);
        QVERIFY(at.charFormat().fontUnderline());
        at.setPosition(start);
        QVERIFY(!at.charFormat().fontUnderline());

        at.setPosition(start + 3);
        const QPoint onLink = log->cursorRect(at).center();
        QCOMPARE(log->anchorAt(onLink), link);
        // The event is made by hand and sent straight to the viewport, so the test does not depend
        // on where the real pointer is.
        QMouseEvent hover(QEvent::MouseMove, onLink, log->viewport()->mapToGlobal(onLink),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(log->viewport(), &hover);
        QCOMPARE(log->viewport()->cursor().shape(), Qt::PointingHandCursor);

        // A drag selects; a click opens.
        at.setPosition(start + 8);
        const QPoint further = log->cursorRect(at).center();
        QTest::mousePress(log->viewport(), Qt::LeftButton, {}, onLink);
        QTest::mouseMove(log->viewport(), further);
        QTest::mouseRelease(log->viewport(), Qt::LeftButton, {}, further);
        QCOMPARE(log->textCursor().selectedText(), link.mid(3, 5));
        // The release after the drag was over the link as well, yet nothing may be opened by it.
        QVERIFY(browser.opened.isEmpty());
        // Selecting may have scrolled the log.
        at.setPosition(start + 3);
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->cursorRect(at).center());
        // Exactly one opening, from the click alone, and with the address as received.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(link)});
        QVERIFY(log->toPlainText().contains(QString::fromUtf8(received).left(20)));
    }

private:
    std::unique_ptr<TestCertificates> certificates; // none without TLS
    std::unique_ptr<ClientHarness> client;
};

// Widgets need a QApplication, which this macro creates before it runs the tests. The include
// after it is required because a class with Q_OBJECT is declared in this source and not in a
// header.
QTEST_MAIN(ServerWindowTest)
#include "tst_serverwindow.moc"
