// libFuzzer target over what the user puts into the input lines: each input is a few actions on
// the server window's and a channel window's input line (keys typed, text dropped, pasted from
// the clipboard, committed by an input method, inserted or set by code, Enter and the other keys
// the line acts on) of the real client on Qt's offscreen platform, connected over loopback TCP to
// a server socket the target holds. What comes in goes through the input line's paste guard, the
// typed-line builders and the one send path to the socket. See fuzz/README.md.

#include "ClientApplication.h"

#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "platform/InputLine.h"
#include "settings/Settings.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMdiArea>
#include <QMimeData>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int actionsPerInput = 12;
constexpr qint64 connectTimeLimit = 5000;
// A paste of three lines takes two pacing intervals; more than three are refused at the question.
constexpr qint64 pasteTimeLimit = 10000;
constexpr qint64 arrivalTimeLimit = 5000;
const QString serverAddress = QStringLiteral("127.77.7.9");

// A finding that is no sanitizer report: libFuzzer saves the input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_typed: %s\n", what);
    std::abort();
}

bool holdsLineBreak(QByteArrayView line)
{
    return line.contains('\r') || line.contains('\n') || line.contains('\0');
}

// A server window's session that keeps every line handed to its send path. No typed text may
// bring a line break into one; a zero byte may come, and the send path must keep such a line off
// the wire.
class WatchedSession : public ServerSession {
public:
    using ServerSession::ServerSession;

    QByteArray expectedOnTheWire; // what the send path should have written to the socket

    void sendLine(const QByteArray& line) override
    {
        if (line.contains('\r') || line.contains('\n'))
            fail("typed text brought a line break to the send path");
        if (!holdsLineBreak(line))
            expectedOnTheWire += line + "\r\n";
        ServerSession::sendLine(line);
    }
};

// The input, read in turn: an action byte, then what the action takes.
class Actions {
public:
    Actions(const quint8* data, size_t size)
        : data(data)
        , size(size)
    {
    }

    bool atEnd() const { return at >= size; }
    quint8 byte() { return at < size ? data[at++] : 0; }
    // A length byte, then as many bytes (fewer at the end of the input), as UTF-8.
    QString text()
    {
        const size_t length = std::min<size_t>(byte(), size - at);
        const QString read =
            QString::fromUtf8(reinterpret_cast<const char*>(data) + at, qsizetype(length));
        at += length;
        return read;
    }

private:
    const quint8* data;
    size_t size;
    size_t at = 0;
};

class Fixture {
public:
    Fixture();
    void runInput(const quint8* data, size_t size);

private:
    void pump();
    bool waitFor(const std::function<bool()>& condition, qint64 limit);
    void connectClient();
    bool clientConnected() const;
    void act(Actions& actions);
    void checkTheWire();

    QTcpServer listener;
    // Where every connection but the fixture's own goes once it is up: "/server 192.0.2.1" typed
    // in the server window must not reach past loopback. It closes what it accepts.
    QTcpServer deadProxy;
    QPointer<QTcpSocket> serverSide;
    QByteArray received;
    std::unique_ptr<TForm1> frame;
    QPointer<TForm2> window;
    WatchedSession* session = nullptr; // the window's
    QPointer<TForm4> channel;
    int syncs = 0;
};

Fixture::Fixture()
{
    // A paste of more than a few lines is refused when asked: each line would take a pacing
    // interval. The nickname prompt gets a short name; every other box is confirmed.
    Dialogs::setResponder([](const Dialogs::Request& request) {
        if (request.kind == Dialogs::Kind::Input)
            return Dialogs::Answer{true, QStringLiteral("me4")};
        return Dialogs::Answer{request.caption != QLatin1String("Paste"), QString()};
    });
    setTraceSink([](const QByteArray&) {});
    if (!listener.listen(QHostAddress(serverAddress)) ||
        !deadProxy.listen(QHostAddress(serverAddress)))
        fail("cannot listen on loopback");
    QObject::connect(&deadProxy, &QTcpServer::newConnection, &deadProxy, [this] {
        while (QTcpSocket* accepted = deadProxy.nextPendingConnection()) {
            accepted->abort();
            accepted->deleteLater();
        }
    });
    frame = std::make_unique<TForm1>();
    Form1 = frame.get();
    Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), QStringLiteral("me"));
    frame->show();
    connectClient();
}

void Fixture::pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (serverSide)
        received += serverSide->readAll();
}

bool Fixture::waitFor(const std::function<bool()>& condition, qint64 limit)
{
    return ClientApplication::waitFor(condition, limit, [this] { pump(); });
}

// Opens the server window if there is none, connects it directly, registers it as "me" with the
// channel window #c open, and then sends every later connection to the dead proxy.
void Fixture::connectClient()
{
    const QString options = QStringLiteral("Options");
    Settings.WriteSetting(options, QStringLiteral("Proxy"), QStringLiteral("none"));
    if (!window) {
        window = new TForm2(frame.get(), [this](TForm2& made) {
            session = new WatchedSession(made, &made);
            return session;
        });
        frame->documentArea()->addSubWindow(window);
        window->show();
        window->Tag = NextServerId;
        ServerWindows.add(QString::number(NextServerId), window);
        ++NextServerId;
    }
    delete serverSide;
    session->expectedOnTheWire.clear();
    window->ComboBox1->setEditText(serverAddress +
                                   QStringLiteral(":%1").arg(listener.serverPort()));
    window->SpeedButton1Click();
    if (!waitFor([this] { return listener.hasPendingConnections(); }, connectTimeLimit))
        fail("the client did not connect");
    serverSide = listener.nextPendingConnection();
    received.clear();
    if (!waitFor([this] { return received.contains("NICK me\r\n"); }, connectTimeLimit))
        fail("the client did not register");
    serverSide->write(":srv CAP * LS :\r\n:srv 001 me :Welcome\r\n"
                      ":srv 353 me = #c :me @alice bob\r\n:srv 366 me #c :End of /NAMES list.\r\n");
    const auto channelOpen = [this] {
        const int index = ChannelWindows.find(QStringLiteral("#c"));
        channel = index >= 0 ? ChannelWindows.windowAs<TForm4>(index) : nullptr;
        return channel != nullptr;
    };
    if (!waitFor(channelOpen, connectTimeLimit))
        fail("the channel window did not open");
    Settings.WriteSetting(options, QStringLiteral("Proxy"), QStringLiteral("socks5"));
    Settings.WriteSetting(options, QStringLiteral("ProxyHost"), serverAddress);
    Settings.WriteSetting(options, QStringLiteral("ProxyPort"),
                          QString::number(deadProxy.serverPort()));
}

bool Fixture::clientConnected() const
{
    return window && channel && session->Sockets1->isOpen() && serverSide &&
           serverSide->state() == QAbstractSocket::ConnectedState;
}

// Action byte: bit 0 chooses the line (the channel window's or the server window's), the rest
// the action, with the text or the key it takes.
void Fixture::act(Actions& actions)
{
    const quint8 action = actions.byte();
    InputLine* const edit = action & 1 ? window->Edit1 : channel->Edit1;
    switch ((action >> 1) % 8) {
    case 0: // typed key by key; a line break is Enter
        for (const QChar c : actions.text()) {
            if (c == u'\n' || c == u'\r')
                QTest::keyClick(edit, Qt::Key_Return);
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        break;
    case 1: { // dragged over the line and dropped at a place in it
        const QPoint at(actions.byte() % qMax(1, edit->width()), edit->height() / 2);
        QMimeData data;
        data.setText(actions.text());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &dropped);
        break;
    }
    case 2: // pasted from the clipboard
        QGuiApplication::clipboard()->setText(actions.text());
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
    case 3: { // committed by an input method, replacing what is before the cursor
        const int replaced = -int(actions.byte() % 4);
        QInputMethodEvent commit;
        commit.setCommitString(actions.text(), replaced, -replaced);
        QCoreApplication::sendEvent(edit, &commit);
        break;
    }
    case 4:
        edit->insert(actions.text());
        break;
    case 5:
        edit->setText(actions.text());
        break;
    case 6: { // a key the line acts on
        constexpr Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Up,  Qt::Key_Down,
                                    Qt::Key_Tab,    Qt::Key_Home,  Qt::Key_End, Qt::Key_Backspace};
        QTest::keyClick(edit, keys[actions.byte() % std::size(keys)]);
        break;
    }
    case 7: // the pasted lines go out, one a pacing interval
        if (!waitFor([&] { return edit->pendingPastedLines() == 0; }, pasteTimeLimit))
            fail("pasted lines did not go out");
        break;
    }
    pump();
}

// The socket got exactly the lines handed to the send path that hold no CR, LF or NUL, each with
// its CR LF, in order; of a connection that ended meanwhile, the first of them. The client
// answers a PING once it has handled all that came before, so everything it sent until then is
// in when the answer is.
void Fixture::checkTheWire()
{
    if (clientConnected()) {
        const QByteArray token = "fuzz-sync-" + QByteArray::number(++syncs);
        serverSide->write("PING :" + token + "\r\n");
        const QByteArray answer = "PONG :" + token + "\r\n";
        if (!waitFor([&] { return !clientConnected() || received.endsWith(answer); },
                     arrivalTimeLimit))
            fail("the client did not answer the PING");
    }
    const QByteArray& expected = session->expectedOnTheWire;
    if (clientConnected() ? received != expected : !expected.startsWith(received))
        fail("the socket got other bytes than the clean lines handed to the send path");
}

void Fixture::runInput(const quint8* data, size_t size)
{
    if (!clientConnected())
        connectClient();
    // What went before the input (the registration, joins again after a new connection) is out.
    checkTheWire();
    session->expectedOnTheWire.clear();
    received.clear();

    Actions actions(data, size);
    for (int turn = 0; turn < actionsPerInput && !actions.atEnd() && window && channel; ++turn)
        act(actions);
    for (InputLine* edit : {window ? window->Edit1 : nullptr, channel ? channel->Edit1 : nullptr}) {
        if (edit && !waitFor([edit] { return edit->pendingPastedLines() == 0; }, pasteTimeLimit))
            fail("pasted lines did not go out");
    }
    if (!window || !channel)
        fail("a window went");
    checkTheWire();

    // The next input starts from the same lines and the same nickname.
    window->Edit1->clear();
    channel->Edit1->clear();
    session->CurrentNick = "me";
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
