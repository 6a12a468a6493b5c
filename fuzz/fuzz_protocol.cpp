// libFuzzer target over the protocol core alone: the bytes of an input are cut into reads as the
// socket component returns them and handed to the inbound handlers, the functions the server
// window calls, which act on a connection that records what they do. No sockets, no windows, no
// event loop: thousands of inputs a second. The input format is fuzz_inbound's, so that the same
// seeds serve both; see fuzz/README.md.

#include "platform/Text.h"
#include "protocol/InboundLines.h"
#include "protocol/testing/RecordingConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr qsizetype longestPartialLine = 1024 * 1024; // the core's own bound
constexpr qsizetype oneRead = 8192;                   // the server window's MaximumReceiveLength
constexpr qsizetype fillerSize = 256 * 1024;
constexpr int fillersPerInput = 5;     // 1.25 MiB: past the core's line bound
constexpr int chunksPerInput = 64;     // the rest of a longer stream goes in one more chunk
constexpr int storedNicknameCount = 3; // Nick1, Nick2 and Nick3, tried before the prompt opens
constexpr int nicknamePromptLength = 255;
constexpr qsizetype longestAnswerLine = 1024;
// A handled line is at most a partial line of the bound and one read; what is sent of it is the
// line with a few bytes around it ("PONG " and the rest of a PING).
constexpr qsizetype longestSentLine = longestPartialLine + oneRead + 64;
// The login each input's negotiation begins with. The password holds a line feed, which no line
// from the server can, so a trace line that holds it can only have it from the login.
const SaslLogin login{"me", "PLAIN", "fuzz\nsecret"};
constexpr qsizetype longestAuthenticateLine = 13 + 400; // "AUTHENTICATE " and a chunk of base64
constexpr qsizetype longestRequestLine = 9 + 400;       // "CAP REQ :" and the capabilities

// A finding that is no sanitizer report: libFuzzer saves the input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_protocol: %s\n", what);
    std::abort();
}

// The reads of one input, in turn. Byte 0 gives the number of chunk sizes (1 to 8), the next bytes
// the sizes, the rest is the stream, cut into chunks of those sizes in turn: a size byte reads
// 0..191 as 1..192 bytes, 192..254 as 512..32256 bytes, and 255 as a filler of 256 KiB of "x" that
// takes nothing from the stream. After 64 chunks the rest of the stream goes in one. A chunk comes
// in reads of at most 8192 bytes, without its zero bytes, as the socket component returns it.
class Reads {
public:
    Reads(const quint8* data, size_t size);

    // The next read, empty when it held only zero bytes; none once the input is used up.
    std::optional<QByteArray> next();
    // The nickname the user types into the prompt: the stream's bytes up to the next line feed,
    // taken out of the stream, as many characters of them as the prompt takes. Empty when the
    // line is, or when the stream is used up.
    QByteArray typedNickname();

private:
    QByteArray nextChunk();

    QList<quint8> sizes;
    QByteArray stream;
    qsizetype offset = 0;
    int turn = 0;
    int fillers = 0;
    QByteArray chunk;
    qsizetype chunkOffset = 0;
};

Reads::Reads(const quint8* data, size_t size)
{
    if (size == 0)
        return;
    const size_t streamStart = std::min(size, 1 + size_t(data[0] % 8 + 1));
    sizes = QList<quint8>(data + 1, data + streamStart);
    stream = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + streamStart,
                                     qsizetype(size - streamStart));
}

QByteArray Reads::nextChunk()
{
    if (offset >= stream.size() || sizes.isEmpty())
        return {};
    const quint8 code = sizes[turn % sizes.size()];
    const qsizetype length = code < 192 ? code + 1 : (qsizetype(code) - 191) * 512;
    QByteArray next;
    if (turn == chunksPerInput) {
        next = stream.mid(offset);
        offset = stream.size();
    } else if (code == 255 && fillers < fillersPerInput) {
        ++fillers;
        static const QByteArray filler(fillerSize, 'x');
        next = filler;
    } else {
        next = stream.mid(offset, length);
        offset += next.size();
    }
    ++turn;
    return next;
}

std::optional<QByteArray> Reads::next()
{
    if (chunkOffset >= chunk.size()) {
        chunk = nextChunk();
        chunkOffset = 0;
    }
    if (chunk.isEmpty())
        return std::nullopt;
    QByteArray read = chunk.mid(chunkOffset, oneRead);
    chunkOffset += read.size();
    if (std::memchr(read.constData(), '\0', size_t(read.size())))
        read.removeIf([](char byte) { return byte == '\0'; });
    return read;
}

QByteArray Reads::typedNickname()
{
    const QByteArray rest = stream.mid(offset, longestAnswerLine);
    const qsizetype lineEnd = rest.indexOf('\n');
    QByteArray typed = lineEnd < 0 ? rest : rest.left(lineEnd);
    offset += lineEnd < 0 ? rest.size() : lineEnd + 1;
    // A line edit holds no line breaks.
    typed.removeIf([](char byte) { return byte == '\r'; });
    return wireText(QString::fromUtf8(typed).left(nicknamePromptLength));
}

// A connection as the server window's is when it has sent NICK me and nothing came back yet,
// with two channels to join once welcomed (one asked for on the command line, one to rejoin)
// and a stored second nickname. It aborts when the core breaks a rule it keeps by design.
class CheckedConnection : public RecordingConnection {
public:
    explicit CheckedConnection(Reads& reads);

    // One read, handled as the server window handles it.
    void deliver(const QByteArray& read);
    // The user answers the nickname prompt, if a read asked for one.
    void answerPrompt();

    void sendLine(const QByteArray& line) override;
    void traceLine(const QByteArray& text) override;
    void askNickname() override;

private:
    Reads& reads;
    qsizetype uncheckedBytes = 0;  // read since the buffer was last checked
    bool negotiationEnded = false; // CAP END was sent
};

CheckedConnection::CheckedConnection(Reads& reads)
    : reads(reads)
{
    CurrentNick = "me";
    storedNicknames.insert(2, "me2"); // Nick3 is empty and skipped
    channelsToJoin = {"#b"};
    channelsToRejoin = {"#a", "#c"};
}

void CheckedConnection::deliver(const QByteArray& read)
{
    uncheckedBytes += read.size();
    // A run that opened windows leaves the rest of the read for the next turns, as the server
    // window has it; every call handles a line at least, so the turns end.
    bool linesLeft = handleReceivedText(*this, read, Pace::InTurns);
    while (linesLeft)
        linesLeft = handleReceivedText(*this, {}, Pace::InTurns);
    // Reads come with their line breaks made CR LF pairs, and every pair ends a line: what is
    // left is the start of a line, without any. The buffer only grows at its end, by at most
    // twice what was read (a lone break becomes a pair), so only that end needs a look.
    const qsizetype tail = std::min(ReceiveBuffer.size(), 2 * uncheckedBytes);
    const char* const tailStart = ReceiveBuffer.constData() + ReceiveBuffer.size() - tail;
    if (std::memchr(tailStart, '\r', size_t(tail)) || std::memchr(tailStart, '\n', size_t(tail)))
        fail("a line break was left in the receive buffer");
    uncheckedBytes = 0;
    if (ReceiveBuffer.size() > longestPartialLine)
        fail("the receive buffer outgrew its bound");
    if (discardingOverlongLine && !ReceiveBuffer.isEmpty())
        fail("the rest of an overlong line was kept");
    // What the batches hold, counted afresh rather than taken from their own counts.
    if (batches.known.size() > Batches::mostOpen)
        fail("more batches are open than their bound");
    qsizetype heldLines = 0;
    qsizetype heldBytes = 0;
    for (const Batch& batch : std::as_const(batches.known)) {
        heldLines += batch.held.size();
        for (const Batch::HeldLine& line : batch.held)
            heldBytes += line.raw.size();
    }
    if (heldLines > Batches::mostHeldLines || heldBytes > Batches::mostHeldBytes)
        fail("the batches hold more than their bound");
    if (heldLines != batches.heldLines || heldBytes != batches.heldBytes)
        fail("the batches' counts are not what they hold");
}

void CheckedConnection::sendLine(const QByteArray& line)
{
    if (line.isEmpty())
        fail("an empty line was sent");
    if (line.contains('\r') || line.contains('\n'))
        fail("a line sent holds a line break");
    if (line.size() > longestSentLine)
        fail("a line sent is longer than any line handled");
    if (line == "NICK" || line == "NICK ")
        fail("NICK was sent without a nickname");
    if (line.startsWith("AUTHENTICATE ") && line.size() > longestAuthenticateLine)
        fail("an AUTHENTICATE line is longer than 400 bytes of base64");
    if (line == "CAP END" && std::exchange(negotiationEnded, true))
        fail("CAP END was sent twice");
    if (line.startsWith("CAP REQ :")) {
        if (line.size() > longestRequestLine)
            fail("a CAP REQ line leaves no room for the server's answer around it");
        for (const QByteArray& name : line.mid(9).split(' ')) {
            if (capabilityEnabled(name))
                fail("a capability that is on was asked for again");
        }
    }
    RecordingConnection::sendLine(line);
}

void CheckedConnection::traceLine(const QByteArray& text)
{
    if (text.contains(login.password))
        fail("a trace line holds the password");
    RecordingConnection::traceLine(text);
}

void CheckedConnection::askNickname()
{
    if (!confirmedNick.isEmpty())
        fail("the nickname prompt opened after the welcome");
    if (NickAttempt <= storedNicknameCount)
        fail("the nickname prompt opened before the stored nicknames were tried");
    RecordingConnection::askNickname();
}

// The prompt opens once the read that asked for it has been handled. While it is open the event
// loop runs: the next read arrives and is handled, and a refusal in it opens no second prompt.
// Then the user's answer is typed.
void CheckedConnection::answerPrompt()
{
    if (!nicknameAsked)
        return;
    const QByteArray typed = reads.typedNickname();
    if (const std::optional<QByteArray> read = reads.next())
        deliver(*read);
    answerNickname(typed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    Reads reads(data, size);
    CheckedConnection connection(reads);
    connection.negotiation.begin(connection, login);
    connection.deliver(":srv 353 me = #a :me @alice +bob carol\r\n"
                       ":srv 366 me #a :End of /NAMES list.\r\n"
                       ":srv 353 me = #c :me @alice dave\r\n"
                       ":srv 366 me #c :End of /NAMES list.\r\n");
    while (const std::optional<QByteArray> read = reads.next()) {
        connection.deliver(*read);
        connection.answerPrompt();
    }
    return 0;
}
