// libFuzzer target over the irc:// and ircs:// links Vesk opens: each input is a link, read as the
// command line reads it and as the main frame reads one clicked in a pane, and what is joined
// from it is built into the JOIN line that goes out after the server's welcome. See
// fuzz/README.md.

#include "shell/CommandLine.h"

#include <QByteArrayView>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

// A finding that is no sanitizer report: libFuzzer saves the input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_links: %s\n", what);
    std::abort();
}

// C0 controls and DEL, and C1 controls as UTF-8 encodes them.
bool holdsControlByte(QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        if (byte == 0xc2 && at + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[at + 1]);
            if (next >= 0x80 && next <= 0x9f)
                return true;
        }
    }
    return false;
}

bool holdsControlCharacter(const QString& text)
{
    return holdsControlByte(text.toUtf8());
}

void check(const QString& text)
{
    QString error;
    const IrcLink link = parseIrcLink(text, &error);
    if (link.host.isEmpty()) {
        // Said on standard error and in a box: no control character reaches a terminal.
        if (error.isEmpty())
            fail("a malformed link without a reason");
        if (holdsControlCharacter(error))
            fail("the reason holds a control character");
        return;
    }
    if (holdsControlCharacter(link.host) || holdsControlCharacter(link.port))
        fail("the server text holds a control character");
    for (const QByteArray& channel : link.channels) {
        if (channel.isEmpty() || !QByteArrayView("#&+!").contains(channel[0]))
            fail("a name without a channel mark is joined");
        if (channel.contains(' ') || channel.contains(',') || holdsControlByte(channel))
            fail("a channel name holds a blank, a comma or a control character");
    }
    if (link.key.contains(' ') || link.key.contains(',') || holdsControlByte(link.key))
        fail("the key holds a blank, a comma or a control character");

    // The line the welcome sends for the link; the send path ends it with CR LF.
    const QByteArray parameters = link.joinParameters();
    if (parameters.isEmpty())
        return;
    const QByteArray line = "JOIN " + parameters;
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
        fail("the JOIN line holds a CR, LF or NUL");
    if (line.count(' ') > 2)
        fail("the JOIN line has more than its channels and a key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // As the command line and a running Vesk handed a link read it.
    check(text);
    // As the main frame reads a link clicked in a pane, which comes as a URL.
    check(QUrl(text).toString(QUrl::FullyEncoded));
    return 0;
}
