// libFuzzer target over the client's inbound path: the bytes of an input are sent by a loopback
// server and go through the socket component, the server window's line handling and the channel
// windows, exactly as a real server's would. See fuzz/README.md for the input format.

#include "ClientApplication.h"

#include "connection/TForm2.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "settings/Options.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr qsizetype longestPartialLine = 1024 * 1024; // the client's own bound
constexpr qsizetype oneRead = 8192;                   // TSockets::MaximumReceiveLength
constexpr qsizetype fillerSize = 256 * 1024;
constexpr int fillersPerInput = 5; // 1.25 MiB: past the client's line bound
constexpr int chunksPerInput = 64; // the rest of a longer stream goes in one more chunk
constexpr int logBound = 200000;   // characters of server log kept between inputs
constexpr qint64 chunkTimeLimit = 10000;
constexpr qint64 connectTimeLimit = 5000;
constexpr qint64 settleTime = 40; // past the message pane's repaint delay
// A loopback address of its own: ports that an input makes the client try (a secure
// connection's, say) are then rarely those of someone else's server.
const QString serverAddress = QStringLiteral("127.77.7.7");

// A finding that is no sanitizer report: libFuzzer saves the input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_inbound: %s\n", what);
    std::abort();
}

int pendingBytes(qintptr descriptor, unsigned long request)
{
    int bytes = 0;
    return ::ioctl(int(descriptor), request, &bytes) == 0 ? bytes : -1;
}

class Fixture {
public:
    Fixture();
    void runInput(const quint8* data, size_t size);

private:
    void pump();
    bool waitFor(const std::function<bool()>& condition, qint64 limit);
    void connectClient();
    bool clientConnected() const;
    QTcpSocket* clientSocket() const;
    bool allArrived() const;
    bool deliver(const QByteArray& chunk);
    void settle();
    void resetBetweenInputs();

    QTcpServer listener;
    QPointer<QTcpSocket> serverSide;
    QByteArray receivedFromClient; // kept only while the client registers
    bool registering = false;
    QList<QPointer<QWidget>> ownTopLevels; // the windows that stay from one input to the next
    std::unique_ptr<TForm1> frame;
    QPointer<TForm2> window;
    int dataEvents = 0;
};

Fixture::Fixture()
{
    // The nickname prompt gets a short name; every other box is confirmed at once.
    Dialogs::setResponder([](const Dialogs::Request& request) {
        return Dialogs::Answer{true, request.kind == Dialogs::Kind::Input ? QStringLiteral("me4")
                                                                          : QString()};
    });
    setTraceSink([](const QByteArray&) {});
    if (!listener.listen(QHostAddress(serverAddress)))
        fail("cannot listen on loopback");
    frame = std::make_unique<TForm1>();
    Form1 = frame.get();
    const QString user = QStringLiteral("User");
    Settings.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("me"));
    Settings.WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("me2"));
    Settings.WriteSetting(user, QStringLiteral("Nick3"), QStringLiteral("me3"));
    // The shortest scrollback, so that an input of a few kilobytes makes the panes drop lines.
    const Options::Id scrollback = Options::Id::ScrollbackLines;
    Options::store({{scrollback, Options::definition(scrollback).minimum}});
    frame->show();
    connectClient();
    for (QWidget* topLevel : QApplication::topLevelWidgets())
        ownTopLevels.append(topLevel);
}

void Fixture::pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (serverSide) {
        const QByteArray sent = serverSide->readAll();
        if (registering)
            receivedFromClient += sent;
    }
}

bool Fixture::waitFor(const std::function<bool()>& condition, qint64 limit)
{
    return ClientApplication::waitFor(condition, limit, [this] { pump(); });
}

// Opens the server window if there is none, connects it as its connect button does, registers it
// as "me" and answers with the welcome.
void Fixture::connectClient()
{
    if (!window) {
        window = frame->SpeedButton1Click();
        if (!window)
            fail("no server window");
        QObject::connect(window->session().Sockets1, &TSockets::OnDataAvailable, window,
                         [this] { ++dataEvents; });
    }
    delete serverSide;
    receivedFromClient.clear();
    registering = true;
    window->ComboBox1->setEditText(serverAddress +
                                   QStringLiteral(":%1").arg(listener.serverPort()));
    window->SpeedButton1Click();
    if (!waitFor([this] { return listener.hasPendingConnections(); }, connectTimeLimit))
        fail("the client did not connect");
    serverSide = listener.nextPendingConnection();
    if (!waitFor([this] { return receivedFromClient.contains("NICK me\r\n"); }, connectTimeLimit))
        fail("the client did not register");
    // A capability negotiation left open would make the first input after a connection differ
    // from the others: it is closed with an empty list.
    const bool negotiating = receivedFromClient.contains("CAP LS");
    registering = false;
    receivedFromClient.clear();
    if (!deliver(QByteArray(negotiating ? ":srv CAP * LS :\r\n" : "") + ":srv 001 me :Welcome\r\n"))
        fail("the client dropped the welcome");
}

bool Fixture::clientConnected() const
{
    return window && window->session().Sockets1->isOpen() && serverSide &&
           serverSide->state() == QAbstractSocket::ConnectedState;
}

// The component's socket, found by its address; older ones may still wait for their deletion.
QTcpSocket* Fixture::clientSocket() const
{
    for (QTcpSocket* socket : window->session().Sockets1->findChildren<QTcpSocket*>()) {
        if (socket->state() == QAbstractSocket::ConnectedState &&
            socket->localPort() == serverSide->peerPort())
            return socket;
    }
    return nullptr;
}

// Everything the server wrote is past the kernel and Qt's socket buffer, in the component.
bool Fixture::allArrived() const
{
    const QTcpSocket* client = clientSocket();
    return client && serverSide->bytesToWrite() == 0 &&
           pendingBytes(serverSide->socketDescriptor(), SIOCOUTQ) == 0 &&
           client->bytesAvailable() == 0 && pendingBytes(client->socketDescriptor(), FIONREAD) == 0;
}

// Sends the chunk and runs the event loop until the client has read all of it. The component
// posts a data event as long as it holds unread bytes, so a round of events without one after
// everything arrived means it has none left. False when the client dropped the connection.
bool Fixture::deliver(const QByteArray& chunk)
{
    serverSide->write(chunk);
    serverSide->flush();
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(chunkTimeLimit)) {
        const bool arrived = allArrived();
        const int eventsBefore = dataEvents;
        pump();
        if (!clientConnected())
            return false;
        if (window->session().ReceiveBuffer.size() > longestPartialLine + oneRead)
            fail("the receive buffer outgrew its bound");
        if (arrived && dataEvents == eventsBefore)
            return true;
    }
    fail("the client did not read a chunk in time");
}

// Input: byte 0 gives the number of read sizes (1 to 8), the next bytes the sizes, the rest is
// the stream, cut into chunks of those sizes in turn. A size byte reads 0..191 as 1..192 bytes,
// 192..254 as 512..32256 bytes, and 255 as a filler of 256 KiB of "x" that takes nothing from
// the stream, so that small inputs reach the client's line length bound. After 64 chunks the
// rest of the stream goes in one, which keeps an input's time bounded.
void Fixture::runInput(const quint8* data, size_t size)
{
    if (!clientConnected())
        connectClient();
    if (!deliver(":srv 353 me = #a :me @alice +bob carol\r\n:srv 366 me #a :End of /NAMES list.\r\n"
                 ":srv 353 me = #c :me @alice dave\r\n:srv 366 me #c :End of /NAMES list.\r\n"))
        fail("the client dropped the channel set-up");

    if (size > 0) {
        const size_t sizeCount = data[0] % 8 + 1;
        const size_t streamStart = std::min(size, 1 + sizeCount);
        const QList<quint8> sizes(data + 1, data + streamStart);
        const QByteArray stream = QByteArray::fromRawData(
            reinterpret_cast<const char*>(data) + streamStart, qsizetype(size - streamStart));
        qsizetype offset = 0;
        int fillers = 0;
        for (qsizetype turn = 0; offset < stream.size(); ++turn) {
            const quint8 code = sizes[turn % sizes.size()];
            QByteArray chunk;
            if (turn == chunksPerInput) {
                chunk = stream.mid(offset);
                offset = stream.size();
            } else if (code == 255 && fillers < fillersPerInput) {
                ++fillers;
                chunk = QByteArray(fillerSize, 'x');
            } else {
                const qsizetype length = code < 192 ? code + 1 : (qsizetype(code) - 191) * 512;
                chunk = stream.mid(offset, length);
                offset += chunk.size();
            }
            if (!deliver(chunk))
                break;
        }
    }
    settle();
    resetBetweenInputs();
}

// The windows show what arrived on timers of their own; they run before the windows go.
void Fixture::settle()
{
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(settleTime)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(settleTime));
        pump();
    }
}

// Each input starts from the same state: only the server window is open, with nothing pending.
void Fixture::resetBetweenInputs()
{
    for (QMdiSubWindow* other : frame->documentArea()->subWindowList()) {
        if (other != window)
            other->deleteLater();
    }
    for (QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (!ownTopLevels.contains(topLevel))
            topLevel->deleteLater();
    }
    ChannelWindows = WindowRegistry();
    pump();
    if (!window)
        return;
    window->session().clearConnectionState();
    window->session().CurrentNick = "me";
    window->session().channelsToJoin.clear();
    if (window->Memo1->document()->characterCount() > logBound)
        window->Memo1->clear();
}

Fixture* fixture = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    ClientApplication::start((*argv)[0]);
    // The fixture lives to the end of the process, as the application does.
    fixture = new Fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    fixture->runInput(data, size);
    return 0;
}
