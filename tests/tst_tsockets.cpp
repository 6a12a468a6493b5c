/*
 * Drives one TSockets component against scripted local servers and checks which events it raises,
 * in what order, and what stays open afterwards. An EventLog attached to the component turns its
 * signals into a list of short strings and, depending on its flags, reads the data or disconnects
 * as a window would. Connecting is asynchronous, so tests first wait for the expected list and,
 * where silence matters, deliver what is still queued or wait a while and compare again.
 * FixedResolver and SilentListener control what a host name resolves to and which addresses do not
 * answer. Message boxes go to a DialogScript, and one that no test expected fails the test in
 * cleanup.
 */
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "TestEnvironment.h"

#include "platform/Errors.h"
#include "platform/TSockets.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// Records the events of one component in order and, like the server window, reads once on each
// data event and disconnects on each error.
class EventLog : public QObject {
public:
    // The log is the context object of its connections, so they end with whichever of the two is
    // destroyed first. Tests can therefore delete the component and go on reading the log.
    explicit EventLog(TSockets& sockets)
    {
        connect(&sockets, &TSockets::OnSessionConnected, this,
                [this] { events.append(QStringLiteral("connected")); });
        connect(&sockets, &TSockets::OnDataAvailable, this, [this, &sockets] {
            // Recorded before the flag is tested, so a notification whose data stays unread still
            // counts.
            events.append(QStringLiteral("data"));
            if (!readOnData)
                return;
            // One read for one event: with more waiting than MaximumReceiveLength, the rest has to
            // come with further events.
            const QByteArray read = sockets.text();
            reads.append(read);
            received += read;
            // Runs last because it may disconnect or even delete the component; nothing after it
            // touches sockets.
            if (afterRead)
                afterRead();
        });
        connect(&sockets, &TSockets::OnSessionClosed, this, [this] {
            events.append(QStringLiteral("closed"));
            // Keeps what had been read at the moment of the close, so data arriving after it would
            // show as a difference.
            receivedWhenClosed = received;
        });
        connect(&sockets, &TSockets::OnErrorOccurred, this,
                [this, &sockets](int error, const QString& message) {
                    events.append(QStringLiteral("error %1").arg(error));
                    messages.append(message);
                    // Disconnects from inside the signal, so the component must cope with being
                    // closed while it is still raising the error.
                    if (disconnectOnError)
                        sockets.Disconnect();
                });
        connect(&sockets, &TSockets::OnCertificateRejected, this,
                [this](const QSslCertificate&, const QList<QSslError>& errors) {
                    // Does not disconnect, unlike the error handler, so the state afterwards is
                    // the component's own doing.
                    events.append(QStringLiteral("certificate rejected"));
                    for (const QSslError& error : errors)
                        certificateErrors.append(error.error());
                });
    }

    // Holds "connected", "data", "closed", "certificate rejected" and "error" with its number, in
    // the order raised.
    QStringList events;
    QStringList messages;
    QList<QSslError::SslError> certificateErrors;
    QList<QByteArray> reads;
    // The reads joined together. TCP may split what a server sends, so most tests compare this and
    // not the single reads.
    QByteArray received;
    QByteArray receivedWhenClosed;
    // Set to false to leave the bytes waiting inside the component.
    bool readOnData = true;
    // Set to false to see in what state the component leaves a failed socket by itself.
    bool disconnectOnError = true;
    std::function<void()> afterRead;
};

// The expected list when a connection came up and nothing else happened.
const QStringList connectedOnly{QStringLiteral("connected")};

// Points the component at the server and waits until both ends see the connection up.
bool connectTo(TSockets& sockets, ScriptedServer& server, const EventLog& log)
{
    // The server's address is a literal, so no lookup takes part.
    sockets.IPAddr = server.address().toString();
    sockets.Port = QString::number(server.port());
    sockets.SConnect();
    // The second wait looks for "connected" anywhere in the list. A log that already holds one
    // from an earlier connection has to be cleared first, or the wait ends at once.
    return server.waitForConnection() &&
           QTest::qWaitFor([&] { return log.events.contains(QStringLiteral("connected")); });
}

// A repeating alphabet: byte 25 is 'z' and byte 26 is 'a' again. The chunk sizes 1000 and 8192 are
// no multiples of 26, so chunks that are lost or change places with their neighbours alter the
// bytes. It holds no zero byte, which the component would drop.
QByteArray burstOf(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Blocks until the lookup is done. A failed lookup gives a null address, since value(0) accepts an
// empty list.
QHostAddress firstAddressOfLocalhost()
{
    return QHostInfo::fromName(QStringLiteral("localhost")).addresses().value(0);
}

// Every host name resolves to these addresses, in this order, while it lives.
class FixedResolver {
public:
    // The resolver is set for the class and not for one component, so two of these must not live
    // at once. The function stored there holds this pointer, which is why the object can be
    // neither copied nor moved.
    explicit FixedResolver(const QStringList& addresses)
    {
        QList<QHostAddress> resolved;
        for (const QString& address : addresses)
            resolved.append(QHostAddress(address));
        TSockets::resolveNamesWith([this, resolved](const QString&) {
            // Lets a test see that a lookup has taken place.
            ++lookups;
            return resolved;
        });
    }
    // An empty function ends the replacement, so the next test does not call into a destroyed
    // object.
    ~FixedResolver() { TSockets::resolveNamesWith({}); }
    Q_DISABLE_COPY_MOVE(FixedResolver)

    int lookups = 0;
};

// Listens with its queue full and never accepts, so that a connection to it gets no answer at
// all, as from a host whose route swallows the packets.
class SilentListener {
public:
    // The order matters: the backlog has to be set before listen, and accepting is paused before
    // queueFiller connects, so that its connection stays in the queue and takes the room there.
    // When listen fails, queueFiller is never connected and isReady says so.
    SilentListener(const QHostAddress& address, quint16 port)
    {
        listener.setListenBacklogSize(0);
        if (!listener.listen(address, port))
            return;
        listener.pauseAccepting();
        queueFiller.connectToHost(address, port);
        queueFiller.waitForConnected(5000);
    }

    // Tests must check this first; without the filled queue the address would answer, and the test
    // would prove nothing.
    bool isReady() const { return queueFiller.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpServer listener;
    // Has to stay connected as long as the silence is needed, hence a member.
    QTcpSocket queueFiller;
};

// The state the component is in when a test sends through it.
enum class Situation { NeverConnected, Disconnected, LookingUp, ClosedByServer, ResetUnnoticed };
// The point at which a test deletes the component.
enum class Moment { LookingUp, DataUnread, InsideDataHandler };
// The ways to give up a connection that is still being tried.
enum class Abandon { Disconnect, ConnectElsewhere, Delete };

} // namespace

// These types are columns of data tables and travel in a QVariant; the macro has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Situation)
Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Abandon)
Q_DECLARE_METATYPE(TestCertificates::Kind)

class TSocketsTest : public QObject {
    Q_OBJECT

    // Answers any box that a test does not expect, so that it fails instead of waiting for a
    // person; tests that expect a box answer it with a script of their own.
    std::optional<DialogScript> unexpectedBoxes;

private slots:
    // Runs before each data row as well, so every row starts with an empty script.
    void init() { unexpectedBoxes.emplace(); }

    void cleanup()
    {
        // When this comparison fails, the function returns before the reset; the emplace in the
        // next init then destroys the old script before making the new one.
        QCOMPARE(unexpectedBoxes->texts(), QStringList());
        unexpectedBoxes.reset();
    }

    // The rows fix the order of the tests in SConnect: an empty port, then an empty address, then
    // the conversion of the port. So an empty address with port "x:y" shows a box and throws
    // nothing.
    void missingPortOrAddressShowsBox_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("box");
        const QString noPort = QStringLiteral("No Port Specified");
        const QString noAddress = QStringLiteral("No IP Address Specified");
        QTest::newRow("no port") << QStringLiteral("127.0.0.1") << QString() << noPort;
        QTest::newRow("no address") << QString() << QStringLiteral("6667") << noAddress;
        QTest::newRow("neither: the port is tested first") << QString() << QString() << noPort;
        QTest::newRow("no address and a bad port: the address is tested first")
            << QString() << QStringLiteral("x:y") << noAddress;
    }

    void missingPortOrAddressShowsBox()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, box);
        // Takes the boxes of this test, so that the one expected here does not reach
        // unexpectedBoxes.
        DialogScript script;
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = address;
        sockets.Port = port;
        sockets.SConnect();
        QCOMPARE(script.texts(), QStringList{box});
        QCOMPARE(script.asked.first().caption, QStringLiteral("WINSOCK ERROR"));
        QCOMPARE(script.asked.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
        // Gives anything the component may have posted a chance to arrive before the log is found
        // empty.
        QCoreApplication::processEvents();
        QVERIFY(log.events.isEmpty());
        QVERIFY(!sockets.isOpen());
    }

    // The whole text has to be a number, without blanks or trailing characters. 4294967296 is 2 to
    // the 32nd and fits no 32-bit integer; a plus sign with nothing after it is no number either.
    void portThatIsNoNumberIsAConversionError_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("unknown service") << "no-such-service";
        QTest::newRow("second colon") << "6667:7000";
        QTest::newRow("leading blank") << " 6667";
        QTest::newRow("trailing letter") << "6667x";
        QTest::newRow("sign alone") << "+";
        QTest::newRow("beyond 32 bits") << "4294967296";
    }

    void portThatIsNoNumberIsAConversionError()
    {
        QFETCH(QString, port);
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = QStringLiteral("127.0.0.1");
        sockets.Port = port;
        try {
            sockets.SConnect();
            // Reached if SConnect returns normally; the error has to be thrown by the call itself,
            // not reported later.
            QFAIL("no conversion error");
        } catch (const ConvertError& error) {
            // The message quotes the port as it was typed, its blank or plus sign included.
            QCOMPARE(error.message(),
                     QStringLiteral("'%1' is not a valid integer value").arg(port));
        }
        QCoreApplication::processEvents();
        QVERIFY(log.events.isEmpty());
        QVERIFY(!sockets.isOpen());
    }

    void portTextsThatConnect_data()
    {
        QTest::addColumn<QString>("portText"); // %1 stands for the server's port
        // Zero lets the system choose a free port; the service name needs the port it stands for.
        QTest::addColumn<quint16>("fixedPort");
        QTest::newRow("decimal") << "%1" << quint16(0);
        // With port 40123 the text is "00040123", which must be read as decimal in spite of the
        // zeros.
        QTest::newRow("leading zeros") << "000%1" << quint16(0);
        QTest::newRow("service name") << "ircd" << quint16(6667);
    }

    void portTextsThatConnect()
    {
        QFETCH(QString, portText);
        QFETCH(quint16, fixedPort);
        ScriptedServer server(QHostAddress(QHostAddress::LocalHost), fixedPort);
        if (!server.isListening())
            QSKIP("the service's port is taken on this machine");
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = QStringLiteral("127.0.0.1");
        // Only texts with the marker go through arg, which warns when there is nothing to replace.
        sockets.Port =
            portText.contains(QLatin1String("%1")) ? portText.arg(server.port()) : portText;
        sockets.SConnect();
        QVERIFY(server.waitForConnection());
        QTRY_COMPARE(log.events, connectedOnly);
    }

    // These texts convert to an integer, so no exception is thrown, but no port has such a number:
    // the highest is 65535. They end as an error event.
    void portOutOfRangeIsAFailedConnection_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("negative") << "-1";
        QTest::newRow("one past the top") << "65536";
        QTest::newRow("largest integer") << "2147483647";
    }

    void portOutOfRangeIsAFailedConnection()
    {
        QFETCH(QString, port);
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = QStringLiteral("127.0.0.1");
        sockets.Port = port;
        sockets.SConnect();
        QVERIFY(log.events.isEmpty()); // reported later, like any failed connection
        QTRY_COMPARE(log.events, QStringList{QStringLiteral("error 10049")});
        // The log's handler has disconnected by now.
        QVERIFY(!sockets.isOpen());
    }

    void connectsAndTalks_data()
    {
        QTest::addColumn<QString>("serverAddress");
        QTest::addColumn<QString>("address");
        const QString ipv4 = QStringLiteral("127.0.0.1");
        const QString ipv6 = QStringLiteral("::1");
        QTest::newRow("IPv4 address") << ipv4 << ipv4;
        QTest::newRow("IPv6 address") << ipv6 << ipv6;
        // The name may resolve to ::1 as well, where this server does not listen.
        QTest::newRow("host name: whichever of its addresses listens")
            << ipv4 << QStringLiteral("localhost");
    }

    void connectsAndTalks()
    {
        QFETCH(QString, serverAddress);
        QFETCH(QString, address);
        ScriptedServer server{QHostAddress(serverAddress)};
        QVERIFY(server.isListening());
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = address;
        sockets.Port = QString::number(server.port());
        sockets.SConnect();
        QVERIFY(log.events.isEmpty()); // SConnect does not wait for the connection
        // The component counts as open from the call on, before the connection is up.
        QVERIFY(sockets.isOpen());
        QVERIFY(server.waitForConnection());
        QTRY_COMPARE(log.events, connectedOnly);

        sockets.setText("USER anon anon\r\n");
        sockets.setText("NICK vesk\r\n");
        // Waits for the second line, after which both must be there: in the order sent, with
        // nothing added between them.
        QVERIFY(server.waitForLine(0, "NICK vesk"));
        QCOMPARE(server.received(0), QByteArray("USER anon anon\r\nNICK vesk\r\n"));

        server.send(0, "PING :srv\r\n");
        QTRY_COMPARE(log.received, QByteArray("PING :srv\r\n"));
        QCOMPARE(log.events, (QStringList{"connected", "data"}));
    }

    void refusedConnectionIsAnError()
    {
        quint16 closedPort = 0;
        {
            // The inner block destroys the server again, which leaves a port number where nobody
            // listens any more.
            ScriptedServer gone;
            closedPort = gone.port();
        }
        TSockets sockets;
        EventLog log(sockets);
        // Without this the log would disconnect, and the state checked below would be its work.
        log.disconnectOnError = false;
        sockets.IPAddr = QStringLiteral("127.0.0.1");
        sockets.Port = QString::number(closedPort);
        sockets.SConnect();
        QTRY_COMPARE(log.events, QStringList{QStringLiteral("error 10061")});
        QVERIFY(!log.messages.first().isEmpty());
        // The failed socket is held until the owner lets it go.
        QVERIFY(sockets.isOpen());
        sockets.Disconnect();
        QVERIFY(!sockets.isOpen());
    }

    // The server listens on 127.0.0.1 alone; nothing listens on the other addresses' port, and
    // the silent one never answers.
    void triesEveryAddressInTurn_data()
    {
        // The addresses in the order the resolver returns them, the one of them that does not
        // answer, if any, and the events expected.
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("silentAddress");
        QTest::addColumn<QStringList>("events");
        const QStringList error{QStringLiteral("error 10061")};
        QTest::newRow("refused, then the server")
            << QStringList{"127.0.0.2", "127.0.0.1"} << QString() << connectedOnly;
        QTest::newRow("IPv6 first, the server on IPv4 alone")
            << QStringList{"::1", "127.0.0.1"} << QString() << connectedOnly;
        QTest::newRow("several fail, then the server")
            << QStringList{"127.0.0.2", "::1", "127.0.0.3", "127.0.0.1"} << QString()
            << connectedOnly;
        QTest::newRow("no answer, then the server") << QStringList{"127.0.0.2", "127.0.0.1"}
                                                    << QStringLiteral("127.0.0.2") << connectedOnly;
        QTest::newRow("no answer, refused, then the server")
            << QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.1"} << QStringLiteral("127.0.0.2")
            << connectedOnly;
        // Three refusals still make a single error event, raised when no address is left.
        QTest::newRow("all fail: one error")
            << QStringList{"127.0.0.2", "::1", "127.0.0.3"} << QString() << error;
    }

    void triesEveryAddressInTurn()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, silentAddress);
        QFETCH(QStringList, events);
        ScriptedServer server;
        QVERIFY(server.isListening());
        // Made after the server because it needs the same port, and only in rows that name a
        // silent address.
        std::optional<SilentListener> silent;
        if (!silentAddress.isEmpty()) {
            silent.emplace(QHostAddress(silentAddress), server.port());
            QVERIFY(silent->isReady());
        }
        FixedResolver resolver(addresses);
        TSockets sockets;
        EventLog log(sockets);
        log.disconnectOnError = false;
        sockets.IPAddr = QStringLiteral("irc.test");
        sockets.Port = QString::number(server.port());
        sockets.SConnect();
        QTRY_COMPARE(log.events, events);
        // The list is compared twice: once when it first matches, and again after the queued
        // events are delivered, so that a late second event is noticed.
        QVERIFY(queuedEventsDelivered());
        QCOMPARE(log.events, events);
        QVERIFY(sockets.isOpen());
        if (events != connectedOnly) {
            // The attempts failed, so none may have reached the server.
            QCOMPARE(server.clientCount(), 0);
            return;
        }
        QVERIFY(server.waitForConnection());
        sockets.setText("NICK vesk\r\n");
        QVERIFY(server.waitForLine(0, "NICK vesk"));
        // One client: trying several addresses must not leave a second connection behind.
        QCOMPARE(server.clientCount(), 1);
    }

    // The TLS server listens on 127.0.0.1, a plain one on 127.0.0.3 at the same port.
    void tlsIsNegotiatedWhereTheConnectionIsUp_data()
    {
        using Kind = TestCertificates::Kind;
        // The name is what the user typed and what the certificate is checked against; the
        // addresses are where it leads.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<Kind>("certificate");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QSslError::SslError>("reason");
        const QStringList rejected{QStringLiteral("certificate rejected")};
        QTest::newRow("refused, then the server")
            << "localhost" << QStringList{"127.0.0.2", "127.0.0.1", "127.0.0.3"} << Kind::Verified
            << connectedOnly << QSslError::NoError;
        QTest::newRow("a refused certificate is no reason to try the next")
            << "localhost" << QStringList{"127.0.0.1", "127.0.0.3"} << Kind::SelfSigned << rejected
            << QSslError::SelfSignedCertificate;
        // The same certificate passes for "localhost" in the first row; with "irc.test" as the
        // name it fails, though the address is the same.
        QTest::newRow("the name as typed is verified, not the address")
            << "irc.test" << QStringList{"127.0.0.2", "127.0.0.1", "127.0.0.3"} << Kind::Verified
            << rejected << QSslError::HostNameMismatch;
    }

    void tlsIsNegotiatedWhereTheConnectionIsUp()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, addresses);
        QFETCH(TestCertificates::Kind, certificate);
        QFETCH(QStringList, events);
        QFETCH(QSslError::SslError, reason);
        if (!QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        certificates.trustAuthority();
        // Made first, so that the system picks the port which the plain server then has to share.
        ScriptedServer server(certificates.serverConfiguration(certificate));
        QVERIFY(server.isListening());
        ScriptedServer next(QHostAddress(QStringLiteral("127.0.0.3")), server.port());
        QVERIFY(next.isListening());
        FixedResolver resolver(addresses);
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = name;
        sockets.Port = QStringLiteral("+%1").arg(server.port());
        sockets.SConnect();
        QTRY_COMPARE(log.events, events);
        // Half a second without a connection shows that the next address was left alone, after
        // success as after a rejection.
        QVERIFY(!next.waitForConnection(500));
        // NoError marks the row in which the certificate is accepted. In the others several errors
        // may be reported together, so the list has to contain the reason and need not equal it.
        if (reason != QSslError::NoError) {
            QVERIFY(log.certificateErrors.contains(reason));
            return;
        }
        QVERIFY(sockets.isSecure());
        QVERIFY(server.waitForConnection());
        sockets.setText("NICK vesk\r\n");
        QVERIFY(server.waitForLine(0, "NICK vesk"));
    }

    // The first two addresses never answer, and the server waits on the third: it would be
    // tried half a second after the first.
    void abandonedAttemptsRaiseNothing_data()
    {
        QTest::addColumn<Abandon>("abandon");
        QTest::newRow("Disconnect") << Abandon::Disconnect;
        QTest::newRow("a connection elsewhere") << Abandon::ConnectElsewhere;
        QTest::newRow("deleting the component") << Abandon::Delete;
    }

    void abandonedAttemptsRaiseNothing()
    {
        QFETCH(Abandon, abandon);
        ScriptedServer server;
        SilentListener first(QHostAddress(QStringLiteral("127.0.0.2")), server.port());
        SilentListener second(QHostAddress(QStringLiteral("127.0.0.3")), server.port());
        QVERIFY(first.isReady() && second.isReady());
        FixedResolver resolver({"127.0.0.2", "127.0.0.3", "127.0.0.1"});
        // The pointer turns null when the component is deleted, so the delete at the end does
        // nothing in the row that has already done it.
        QPointer<TSockets> sockets = new TSockets;
        EventLog log(*sockets);
        sockets->IPAddr = QStringLiteral("irc.test");
        sockets->Port = QString::number(server.port());
        sockets->SConnect();
        // Makes sure that the lookup has happened, so that what is abandoned goes beyond a mere
        // lookup.
        QTRY_COMPARE(resolver.lookups, 1);

        ScriptedServer elsewhere;
        if (abandon == Abandon::Disconnect) {
            sockets->Disconnect();
            QVERIFY(!sockets->isOpen());
        } else if (abandon == Abandon::ConnectElsewhere) {
            // Reuses the same component while its first attempts still hang.
            QVERIFY(connectTo(*sockets, elsewhere, log));
        } else {
            delete sockets;
        }
        // One second is twice the time after which the third address would have been tried.
        QVERIFY(!server.waitForConnection(1000));
        QVERIFY(queuedEventsDelivered());
        // The row that connects elsewhere sees one "connected", from the new server; the others
        // see no event at all.
        QCOMPARE(log.events, abandon == Abandon::ConnectElsewhere ? connectedOnly : QStringList());
        delete sockets;
    }

    void unresolvableHostShowsBox()
    {
        DialogScript script;
        TSockets sockets;
        EventLog log(sockets);
        // The top-level name "invalid" is reserved and does not resolve.
        sockets.IPAddr = QStringLiteral("no-such-host.invalid");
        sockets.Port = QStringLiteral("6667");
        sockets.SConnect();
        QVERIFY(script.asked.isEmpty()); // the name is looked up without blocking
        // Allows 20 seconds, because a name server that is slow or out of reach can hold up the
        // answer.
        QTRY_COMPARE_WITH_TIMEOUT(script.texts(), QStringList{"Cannot convert host address"},
                                  20000);
        QCOMPARE(script.asked.first().caption, QStringLiteral("WINSOCK ERROR"));
        QCOMPARE(script.asked.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(log.events.isEmpty());
        // No error event was raised, so the log has not disconnected: the component let go by
        // itself.
        QVERIFY(!sockets.isOpen());
    }

    void orderlyCloseComesAfterAllData()
    {
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        // The two lines make 50 bytes, so reading them takes at least ten reads of five, and the
        // close arrives while data still waits.
        sockets.MaximumReceiveLength = 5;
        QVERIFY(connectTo(sockets, server, log));
        const QByteArray lines = ":srv 001 vesk :Welcome\r\n:srv 002 vesk :Your host\r\n";
        server.send(0, lines);
        server.closeClient(0);
        QTRY_VERIFY(log.events.contains(QStringLiteral("closed")));
        QCOMPARE(log.receivedWhenClosed, lines);
        QCOMPARE(log.events.last(), QStringLiteral("closed"));
        // Each notification led to exactly one read, as the log makes no others.
        QCOMPARE(log.events.count(QStringLiteral("data")), log.reads.size());
        QVERIFY(log.reads.size() >= lines.size() / 5);
        QVERIFY(sockets.isOpen()); // the component does not close by itself
    }

    void resetIsAnError()
    {
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        QVERIFY(connectTo(sockets, server, log));
        // Whether these bytes are read before the reset is a matter of timing, so only the last
        // event is compared.
        server.send(0, "partial line");
        server.resetClient(0);
        QTRY_COMPARE(log.events.last(), QStringLiteral("error 10054"));
        QVERIFY(!log.events.contains(QStringLiteral("closed")));
        QVERIFY(!sockets.isOpen()); // the handler disconnected
    }

    void zeroBytesAreDroppedAlone_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("read");
        // The length is given because a plain literal would end at its first zero byte: "ab", the
        // zero, "cd" and the line end make 7.
        QTest::newRow("inside a line") << QByteArray("ab\0cd\r\n", 7) << QByteArray("abcd\r\n");
        QTest::newRow("runs and ends") << QByteArray("\0\0ab\0\0\0cd\0", 10) << QByteArray("abcd");
    }

    void zeroBytesAreDroppedAlone()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, read);
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        QVERIFY(connectTo(sockets, server, log));
        server.send(0, sent);
        // Compares the joined reads; how the bytes are split among them does not matter.
        QTRY_COMPARE(log.received, read);
    }

    void largeBurstArrivesInChunks_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::newRow("server window's 8192") << 8192;
        QTest::newRow("1000") << 1000;
    }

    void largeBurstArrivesInChunks()
    {
        QFETCH(int, maximum);
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        sockets.MaximumReceiveLength = maximum;
        QVERIFY(connectTo(sockets, server, log));
        // No multiple of 8192, so one read has to be shorter than the maximum.
        const QByteArray burst = burstOf(100000);
        server.send(0, burst);
        QTRY_COMPARE_WITH_TIMEOUT(log.received.size(), burst.size(), 20000);
        QCOMPARE(log.received, burst);
        // Rounds up: 100000 bytes need at least 13 reads of 8192 or 100 of 1000. Smaller reads are
        // allowed, larger ones are not.
        QVERIFY(log.reads.size() >= (burst.size() + maximum - 1) / maximum);
        for (const QByteArray& read : std::as_const(log.reads))
            QVERIFY(read.size() <= maximum);
    }

    void eventsGoOnDuringModalBox()
    {
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        // The burst needs at least 20 reads, so most of it still waits when the first read opens
        // the box.
        sockets.MaximumReceiveLength = 1000;
        QVERIFY(connectTo(sockets, server, log));
        const QByteArray burst = burstOf(20000);
        const QByteArray late = "sent while the box is open\r\n";

        DialogScript script;
        QByteArray receivedWhileBoxOpen;
        // Stands for a person slow to answer: the box's own event loop runs until all has come.
        script.handler = [&](const Dialogs::Request&) {
            server.send(0, late);
            QEventLoop boxLoop;
            // Ends the loop after 20 seconds if data is missing; the comparison at the end then
            // fails and the test does not hang.
            QTimer::singleShot(20000, &boxLoop, &QEventLoop::quit);
            const auto check =
                QObject::connect(&sockets, &TSockets::OnDataAvailable, &boxLoop, [&] {
                    if (log.received.size() == burst.size() + late.size())
                        boxLoop.quit();
                });
            boxLoop.exec();
            QObject::disconnect(check);
            receivedWhileBoxOpen = log.received;
            return Dialogs::Answer{};
        };
        // Reads made while the box is open come through here as well, hence the test for an
        // earlier request.
        log.afterRead = [&] {
            if (script.asked.isEmpty())
                Dialogs::messageBox(QStringLiteral("Nickname"), QStringLiteral("Taken"));
        };
        server.send(0, burst);
        QTRY_COMPARE_WITH_TIMEOUT(script.asked.size(), 1, 20000);
        // The late bytes come behind the burst, so the nested reading keeps the order.
        QTRY_COMPARE(receivedWhileBoxOpen, burst + late);
    }

    void disconnectRaisesNothing()
    {
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        // The text has 15 bytes and a read takes at most four, so the first read cannot empty it.
        sockets.MaximumReceiveLength = 4;
        QVERIFY(connectTo(sockets, server, log));
        // The read leaves data and the close behind, so their notification is already posted.
        log.afterRead = [&] { sockets.Disconnect(); };
        server.send(0, "first\r\nsecond\r\n");
        server.closeClient(0);
        QTRY_COMPARE(log.events, (QStringList{"connected", "data"}));
        QVERIFY(!sockets.isOpen());
        QVERIFY(server.waitForDisconnected(0));
        // Delivers what was posted before the disconnection; none of it may turn into an event.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log.events, (QStringList{"connected", "data"}));

        // A second Disconnect and a read without a connection are allowed: they do nothing and
        // return nothing.
        sockets.Disconnect();
        QCOMPARE(sockets.text(), QByteArray());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log.events, (QStringList{"connected", "data"}));
    }

    void sendWithoutConnectionFailsAtOnce_data()
    {
        QTest::addColumn<Situation>("situation");
        QTest::newRow("never connected") << Situation::NeverConnected;
        QTest::newRow("after Disconnect") << Situation::Disconnected;
        QTest::newRow("host name still being looked up") << Situation::LookingUp;
        QTest::newRow("closed by the server") << Situation::ClosedByServer;
        QTest::newRow("reset, not yet noticed: the send itself fails") << Situation::ResetUnnoticed;
    }

    // Brings the component into the situation, sends once and expects one error event from within
    // the call, without the event loop running in between.
    void sendWithoutConnectionFailsAtOnce()
    {
        QFETCH(Situation, situation);
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        if (situation == Situation::Disconnected || situation == Situation::ClosedByServer ||
            situation == Situation::ResetUnnoticed)
            QVERIFY(connectTo(sockets, server, log));
        if (situation == Situation::Disconnected)
            sockets.Disconnect();
        if (situation == Situation::ClosedByServer) {
            server.closeClient(0);
            QTRY_VERIFY(log.events.contains(QStringLiteral("closed")));
        }
        // On loopback the reset has reached the client's end when resetClient returns, but no
        // event has told the component of it yet.
        if (situation == Situation::ResetUnnoticed)
            server.resetClient(0);
        // The send follows SConnect directly. The event loop does not run between them, so the
        // result of the lookup cannot have arrived.
        if (situation == Situation::LookingUp) {
            sockets.IPAddr = QStringLiteral("localhost");
            sockets.Port = QString::number(server.port());
            sockets.SConnect();
        }
        // The situations leave different histories in the log, from none to "connected" and
        // "closed", so the event is counted from here.
        const qsizetype before = log.events.size();

        sockets.setText("PRIVMSG #vesk :lost\r\n");
        QCOMPARE(log.events.size(), before + 1);
        // The number differs with the situation; the prefix fits 10054 as well as 10061.
        QVERIFY(log.events.last().startsWith(QStringLiteral("error 100")));
        QVERIFY(!sockets.isOpen()); // the error handler's Disconnect ran inside the call
    }

    void textSentRightBeforeDisconnectGoesOut()
    {
        ScriptedServer server;
        TSockets sockets;
        EventLog log(sockets);
        QVERIFY(connectTo(sockets, server, log));
        sockets.setText("QUIT :bye\r\n");
        // No event loop runs between the two calls, so Disconnect must still let the text out
        // before the connection ends.
        sockets.Disconnect();
        QVERIFY(server.waitForLine(0, "QUIT :bye"));
        QVERIFY(server.waitForDisconnected(0));
        QCOMPARE(log.events, connectedOnly);
    }

    void serverThatStopsReadingIsLeft_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain") << false;
        QTest::newRow("TLS: what waits is counted before and after encryption") << true;
    }

    // Every send is handed to the system at once; what it cannot take waits in the component,
    // up to the bound, and past it the connection is over.
    void serverThatStopsReadingIsLeft()
    {
        QFETCH(bool, secure);
        if (secure && !QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        TestCertificates certificates;
        // Optional because its constructor differs between plain and TLS, and it has to outlive
        // the branch that makes it.
        std::optional<ScriptedServer> server;
        if (secure) {
            QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
            certificates.trustAuthority();
            server.emplace(certificates.serverConfiguration(TestCertificates::Kind::Verified));
        } else {
            server.emplace();
        }
        // Keeps "localhost" as the name, which the certificate needs, but leads it to the one
        // address where the server listens.
        const FixedResolver resolver({QStringLiteral("127.0.0.1")});
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = QStringLiteral("localhost");
        sockets.Port = (secure ? QStringLiteral("+%1") : QStringLiteral("%1")).arg(server->port());
        sockets.SConnect();
        QVERIFY(server->waitForConnection());
        QTRY_COMPARE(log.events, connectedOnly);
        // Not before "connected": a TLS handshake needs the server to read.
        server->stopReading(0);

        // Far more than the system's buffers take: 64 MiB.
        const QByteArray block = burstOf(64 * 1024);
        // An upper end for the loop: if no error comes, the comparison below fails and the loop
        // does not run for ever.
        constexpr int mostBlocks = 1024;
        int sent = 0;
        // The loop never returns to the event loop, so it can only end early because setText
        // raises the error itself.
        while (sent < mostBlocks && log.events == connectedOnly) {
            sockets.setText(block);
            ++sent;
        }
        QCOMPARE(log.events, (QStringList{"connected", "error 10055"}));
        QCOMPARE(log.messages, QStringList{"The server has stopped reading: over 1 MiB waits "
                                           "to be sent"});
        // The error must not come too soon. With the 1 MiB that the message names, 16 blocks just
        // reach the bound and the 17th passes it.
        QVERIFY(qint64(sent) * block.size() > TSockets::maximumUnsentBytes);
        QVERIFY(!sockets.isOpen()); // the error handler's Disconnect ran inside the call
    }

    void reconnectClosesOldConnection()
    {
        ScriptedServer oldServer;
        ScriptedServer newServer;
        TSockets sockets;
        EventLog log(sockets);
        QVERIFY(connectTo(sockets, oldServer, log));
        // Leaves the old server's bytes unread in the component when it connects anew.
        log.readOnData = false;
        oldServer.send(0, "old\r\n");
        QTRY_VERIFY(log.events.contains(QStringLiteral("data")));
        // connectTo waits for "connected", which the list still holds from the first connection.
        log.events.clear();
        log.readOnData = true;

        QVERIFY(connectTo(sockets, newServer, log));
        QVERIFY(oldServer.waitForDisconnected(0));
        newServer.send(0, "new\r\n");
        // The unread "old" must have gone with its connection, and the list below shows no
        // "closed" for it either.
        QTRY_COMPARE(log.received, QByteArray("new\r\n"));
        QCOMPARE(log.events, (QStringList{"connected", "data"}));
    }

    void reconnectAbandonsPendingLookup()
    {
        // Listens on the address that localhost leads to first, so a lookup that was not abandoned
        // would reach it.
        ScriptedServer lookedUpServer(firstAddressOfLocalhost());
        ScriptedServer newServer;
        TSockets sockets;
        EventLog log(sockets);
        sockets.IPAddr = QStringLiteral("localhost");
        sockets.Port = QString::number(lookedUpServer.port());
        sockets.SConnect();
        // The second SConnect comes before the event loop has run, while the first lookup is still
        // pending.
        QVERIFY(connectTo(sockets, newServer, log));
        QVERIFY(!lookedUpServer.waitForConnection(500));
        QCOMPARE(log.events, connectedOnly);
    }

    void deletingStopsEverything_data()
    {
        QTest::addColumn<Moment>("moment");
        QTest::newRow("while looking the host up") << Moment::LookingUp;
        QTest::newRow("with data unread") << Moment::DataUnread;
        QTest::newRow("inside its own data handler") << Moment::InsideDataHandler;
    }

    void deletingStopsEverything()
    {
        QFETCH(Moment, moment);
        ScriptedServer server(firstAddressOfLocalhost());
        QPointer<TSockets> sockets = new TSockets;
        EventLog log(*sockets);
        if (moment == Moment::LookingUp) {
            sockets->IPAddr = QStringLiteral("localhost");
            sockets->Port = QString::number(server.port());
            sockets->SConnect();
            // The lookup's answer finds its component gone: it must neither connect nor raise
            // anything.
            delete sockets;
            QVERIFY(!server.waitForConnection(500));
            QVERIFY(log.events.isEmpty());
            return;
        }

        QVERIFY(connectTo(*sockets, server, log));
        // One byte a read, so after the first read of "abc" two bytes still wait and a further
        // notification is due.
        sockets->MaximumReceiveLength = 1;
        if (moment == Moment::DataUnread)
            log.readOnData = false;
        else
            log.afterRead = [&] { delete sockets; };
        server.send(0, "abc");
        QTRY_COMPARE(log.events, (QStringList{"connected", "data"}));
        // Does nothing if the handler has deleted the component already, as the pointer is null
        // then.
        delete sockets;
        // Data and a close sent after the deletion must not reach the log.
        server.send(0, "more");
        server.closeClient(0);
        QVERIFY(server.waitForDisconnected(0));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log.events, (QStringList{"connected", "data"}));
    }
};

QTEST_MAIN(TSocketsTest)
#include "tst_tsockets.moc"
