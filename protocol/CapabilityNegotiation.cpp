#include "protocol/CapabilityNegotiation.h"

#include "platform/Text.h"
#include "protocol/Connection.h"
#include "protocol/TextHelpers.h"

#include <limits>

namespace {

// The most base64 one AUTHENTICATE line carries; a payload that fills its last line exactly is
// ended with "AUTHENTICATE +".
constexpr qsizetype payloadChunk = 400;

// The reason a reply gives, in its last parameter.
QByteArray reasonOf(const IrcLine& line)
{
    return line.hasTrailing && !line.parameters.isEmpty() ? line.parameters.last() : QByteArray();
}

} // namespace

std::optional<QByteArray> capabilityValue(const QList<QByteArray>& capabilities,
                                          const QByteArray& name)
{
    for (const QByteArray& capability : capabilities) {
        if (capability == name)
            return QByteArray();
        if (capability.startsWith(name + '='))
            return capability.mid(name.size() + 1);
    }
    return std::nullopt;
}

StsValue parseSts(const QByteArray& value)
{
    StsValue parsed;
    for (const QByteArray& token : value.split(',')) {
        const qsizetype equals = token.indexOf('=');
        const QByteArray key = token.left(equals);
        const QByteArray text = equals < 0 ? QByteArray() : token.mid(equals + 1);
        if (key == "port")
            parsed.port = wholeNumber(text, 1, 65535);
        else if (key == "duration")
            parsed.durationSeconds = wholeNumber(text, 0, std::numeric_limits<qint64>::max());
    }
    return parsed;
}

void CapabilityNegotiation::begin(Connection& connection, std::optional<SaslLogin> wanted)
{
    stage = Stage::Listing;
    login = std::move(wanted);
    offered.clear();
    mechanismsOffered.clear();
    connection.sendLine("CAP LS 302");
}

// :srv CAP * LS * :multi-prefix sasl -- the "*" before the list says that more lines follow
// :srv CAP * LS :sts=port=6697 sasl=PLAIN,EXTERNAL
// :srv CAP * ACK :sasl
// :srv CAP * NAK :sasl
void CapabilityNegotiation::capabilityReply(Connection& connection, const QByteArray& parameters)
{
    QByteArray rest = parameters;
    ExtractToken(rest, " "); // the nickname, or "*" before registration
    const QByteArray subcommand = ExtractToken(rest, " ");
    const bool more = rest.startsWith("* ");
    if (more)
        rest.remove(0, 2);
    const QList<QByteArray> capabilities = withoutLeadingColon(rest).split(' ');

    if (subcommand == "LS" && stage == Stage::Listing) {
        for (const QByteArray& capability : capabilities) {
            if (!capability.isEmpty())
                offered.append(capability);
        }
        if (!more)
            listComplete(connection);
    } else if (subcommand == "ACK" && stage == Stage::Requesting && capabilities.contains("sasl")) {
        stage = Stage::Authenticating;
        connection.sendLine("AUTHENTICATE " + login->mechanism);
        connection.traceLine("AUTHENTICATE " + login->mechanism);
    } else if (subcommand == "NAK" && stage == Stage::Requesting) {
        notLoggedIn(connection, "the server refused SASL");
    }
}

void CapabilityNegotiation::listComplete(Connection& connection)
{
    // The keeper may give the connection up for a secure one: nothing more goes out on it, and
    // the negotiation starts again with the next connection.
    if (!connection.capabilitiesOffered(offered)) {
        *this = CapabilityNegotiation();
        return;
    }
    if (!login) {
        end(connection);
        return;
    }
    const std::optional<QByteArray> sasl = capabilityValue(offered, "sasl");
    if (!sasl) {
        notLoggedIn(connection, "the server does not offer SASL");
        return;
    }
    // "sasl=PLAIN,EXTERNAL" names the mechanisms; plain "sasl" leaves them to be tried.
    if (!sasl->isEmpty() && !sasl->split(',').contains(login->mechanism)) {
        notLoggedIn(connection,
                    "the server offers SASL with " + *sasl + " only, not with " + login->mechanism);
        return;
    }
    stage = Stage::Requesting;
    connection.sendLine("CAP REQ :sasl");
}

// AUTHENTICATE + -- or AUTHENTICATE :+, the same: the server waits for the credentials
void CapabilityNegotiation::authenticate(Connection& connection, const QByteArray& parameters)
{
    if (stage != Stage::Authenticating || withoutLeadingColon(parameters) != "+")
        return;
    stage = Stage::AwaitingResult;
    sendPayload(connection);
}

// PLAIN: base64 of "account NUL account NUL password", in lines of 400 bytes at most; EXTERNAL:
// nothing, sent as "+", the certificate the connection presented being the credential.
void CapabilityNegotiation::sendPayload(Connection& connection)
{
    QByteArray payload;
    if (login->mechanism == "PLAIN")
        payload = (login->account + '\0' + login->account + '\0' + login->password).toBase64();
    // The password is not needed any more.
    login->password.clear();
    for (qsizetype at = 0; at < payload.size(); at += payloadChunk) {
        connection.sendLine("AUTHENTICATE " + payload.mid(at, payloadChunk));
        connection.traceLine("AUTHENTICATE ****");
    }
    if (payload.size() % payloadChunk == 0) {
        connection.sendLine("AUTHENTICATE +");
        connection.traceLine("AUTHENTICATE +");
    }
}

// :srv 900 me me!u@h alice :You are now logged in as alice
// :srv 903 me :SASL authentication successful
// :srv 904 me :SASL authentication failed -- and 902, 905, 906, 907 alike
// :srv 908 me PLAIN,EXTERNAL :are available SASL mechanisms
bool CapabilityNegotiation::saslReply(Connection& connection, const IrcLine& line)
{
    if (stage != Stage::Authenticating && stage != Stage::AwaitingResult)
        return true;
    const QByteArray& numeric = line.command;
    if (numeric == "903") {
        // The server can have taken only credentials it was sent.
        if (stage == Stage::AwaitingResult)
            connection.loginAccepted();
        end(connection);
        return true;
    }
    if (numeric == "908") {
        mechanismsOffered = line.parameters.value(1);
        return false;
    }
    if (numeric == "902" || numeric == "904" || numeric == "905" || numeric == "906" ||
        numeric == "907") {
        const QByteArray reason = reasonOf(line);
        loginFailed(connection, reason.isEmpty() ? "the server answered " + numeric : reason);
        if (numeric == "904")
            connection.loginRefused();
        return false;
    }
    return true;
}

// :srv 421 * CAP :Unknown command -- a server without capabilities registers without CAP END.
void CapabilityNegotiation::unknownCommand(Connection& connection, const QByteArray& command)
{
    if (command == "CAP" && stage != Stage::Idle) {
        stage = Stage::Idle;
        if (login)
            connection.appendToLog(QStringLiteral("--- Not logged in as %1: the server knows no "
                                                  "capabilities")
                                       .arg(displayText(login->account)));
        login.reset();
    } else if (command == "AUTHENTICATE" &&
               (stage == Stage::Authenticating || stage == Stage::AwaitingResult)) {
        loginFailed(connection, "the server knows no AUTHENTICATE");
    }
}

void CapabilityNegotiation::registered()
{
    stage = Stage::Idle;
    login.reset();
}

void CapabilityNegotiation::notLoggedIn(Connection& connection, const QByteArray& why)
{
    connection.appendToLog(QStringLiteral("--- Not logged in as %1: %2")
                               .arg(displayText(login->account), displayText(why)));
    end(connection);
}

void CapabilityNegotiation::loginFailed(Connection& connection, const QByteArray& why)
{
    QString line = QStringLiteral("--- Logging in as %1 failed: %2")
                       .arg(displayText(login->account), displayText(why));
    if (!mechanismsOffered.isEmpty())
        line += QStringLiteral(" (the server offers %1)").arg(displayText(mechanismsOffered));
    connection.appendToLog(line);
    end(connection);
}

void CapabilityNegotiation::end(Connection& connection)
{
    stage = Stage::Idle;
    login.reset();
    connection.sendLine("CAP END");
}
