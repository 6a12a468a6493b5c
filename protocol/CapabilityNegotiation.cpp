#include "protocol/CapabilityNegotiation.h"

#include "platform/Text.h"
#include "protocol/Connection.h"
#include "protocol/TextHelpers.h"

#include <algorithm>
#include <limits>

namespace {

// The most base64 one AUTHENTICATE line carries; a payload that fills its last line exactly is
// ended with "AUTHENTICATE +".
constexpr qsizetype payloadChunk = 400;

// The capabilities the client asks for when a server offers them, each with what puts it to use.
struct KnownCapability {
    const char* name;
    bool onlyWithLogin = false;
};
constexpr KnownCapability knownCapabilities[] = {
    // The login while registering (AUTHENTICATE), only with an account to log in to.
    {"sasl", true},
    // Every rank of a member in the names list (353), "@+n", highest first.
    {"multi-prefix"},
    // The address of each member in the names list, "@n!u@h".
    {"userhost-in-names"},
    // CAP NEW and CAP DEL: what the server offers anew, or withdraws, after the list.
    {"cap-notify"},
    // AWAY as users go away and come back, drawn in the nickname lists.
    {"away-notify"},
    // ACCOUNT as users log in and out, and the account= tag on their lines, for the tooltips.
    {"account-notify"},
    {"account-tag"},
    // The account and real name in a JOIN, "JOIN #c alice :Alice A".
    {"extended-join"},
    // SETNAME and CHGHOST: a new real name, a new address, without a part or a join.
    {"setname"},
    {"chghost"},
    // The user's own messages sent back, which then show them.
    {"echo-message"},
    // INVITE to the others of a channel, shown in its window.
    {"invite-notify"},
    // Tags from other clients and TAGMSG, whose typing notifications are not shown.
    {"message-tags"},
    // The time of each line, "time=2026-12-21T08:42:31.534Z", shown and logged.
    {"server-time"},
    // Lines that belong together: netsplits, netjoins, history played back.
    {"batch"},
    // History to ask for after a lost connection.
    {"draft/chathistory"},
    // A label on each history request, "@label=h1", which its answer carries back.
    {"labeled-response"},
    // A bouncer passes on what the user's other clients send, which then shows as the user's.
    {"znc.in/self-message"},
};

// The server's reply around a request, ":server CAP nick ACK :" and CR LF, must fit in 512
// bytes with the list inside: a server name of 63 bytes and a long nickname leave 400 for it.
constexpr qsizetype longestRequest = 400;

const KnownCapability* knownCapability(const QByteArray& name)
{
    for (const KnownCapability& known : knownCapabilities) {
        if (name == known.name)
            return &known;
    }
    return nullptr;
}

// The name of "sasl=PLAIN,EXTERNAL"; of "-sasl" in an ACK, the capability that is off.
QByteArray nameOf(const QByteArray& capability)
{
    const qsizetype equals = capability.indexOf('=');
    const QByteArray name = equals < 0 ? capability : capability.left(equals);
    return name.startsWith('-') ? name.mid(1) : name;
}

// A server's list, "multi-prefix  sasl " with its stray blanks, as capabilities.
QList<QByteArray> capabilityList(const QByteArray& text)
{
    QList<QByteArray> capabilities;
    for (const QByteArray& capability : text.split(' ')) {
        if (!capability.isEmpty())
            capabilities.append(capability);
    }
    return capabilities;
}

// Whether an ACK or NAK answers the request: the same names, in any order.
bool sameNames(const QList<QByteArray>& answered, const QList<QByteArray>& asked)
{
    QList<QByteArray> names;
    for (const QByteArray& capability : answered)
        names.append(nameOf(capability));
    return names.size() == asked.size() &&
           std::all_of(asked.begin(), asked.end(),
                       [&](const QByteArray& name) { return names.contains(name); });
}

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

void CapabilityNegotiation::begin(Connection& connection, std::optional<SaslLogin> withLogin,
                                  Wanted asked)
{
    *this = CapabilityNegotiation();
    stage = Stage::Listing;
    login = std::move(withLogin);
    asking = asked;
    connection.sendLine("CAP LS 302");
}

// :srv CAP * LS * :multi-prefix sasl -- the "*" before the list says that more lines follow
// :srv CAP * LS :sts=port=6697 sasl=PLAIN,EXTERNAL
// :srv CAP * ACK :sasl multi-prefix -- or NAK: the whole request is refused
// :srv CAP me NEW :sts=port=6697 -- or DEL :multi-prefix
void CapabilityNegotiation::capabilityReply(Connection& connection, const QByteArray& parameters)
{
    QByteArray rest = parameters;
    ExtractToken(rest, " "); // the nickname, or "*" before registration
    const QByteArray subcommand = ExtractToken(rest, " ");
    const bool more = rest.startsWith("* ");
    if (more)
        rest.remove(0, 2);
    const QList<QByteArray> capabilities = capabilityList(withoutLeadingColon(rest));

    if (subcommand == "LS" && stage == Stage::Listing) {
        // Only what the client has a use for is kept, once: a list that never ends takes no
        // memory.
        for (const QByteArray& capability : capabilities) {
            const QByteArray name = nameOf(capability);
            if (name != "sts" && !knownCapability(name))
                continue;
            offered.erase(
                std::remove_if(offered.begin(), offered.end(),
                               [&](const QByteArray& held) { return nameOf(held) == name; }),
                offered.end());
            offered.append(capability);
        }
        if (!more)
            listComplete(connection);
    } else if (subcommand == "ACK" || subcommand == "NAK") {
        requestAnswered(connection, capabilities, subcommand == "ACK");
    } else if (subcommand == "NEW" && listed) {
        offeredAnew(connection, capabilities);
    } else if (subcommand == "DEL" && listed) {
        withdrawn(connection, capabilities);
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
    stage = Stage::Requesting;
    listed = true;
    QList<QByteArray> wanted;
    for (const KnownCapability& known : knownCapabilities) {
        const bool useful = known.onlyWithLogin ? login.has_value() : asking == Wanted::AllKnown;
        if (useful && capabilityValue(offered, known.name))
            wanted.append(known.name);
    }
    const std::optional<QByteArray> sasl = capabilityValue(offered, "sasl");
    for (const QByteArray& capability : offered) {
        if (nameOf(capability) == "sts")
            policyOffered = capability;
    }
    offered.clear();
    if (login && !sasl) {
        notLoggedIn(connection, "the server does not offer SASL");
    } else if (login && !sasl->isEmpty() && !sasl->split(',').contains(login->mechanism)) {
        // "sasl=PLAIN,EXTERNAL" names the mechanisms; plain "sasl" leaves them to be tried.
        wanted.removeAll("sasl");
        notLoggedIn(connection,
                    "the server offers SASL with " + *sasl + " only, not with " + login->mechanism);
    }
    request(connection, wanted);
    settle(connection);
}

void CapabilityNegotiation::request(Connection& connection, const QList<QByteArray>& capabilities)
{
    QList<QByteArray> line;
    qsizetype length = 0;
    const auto send = [&] {
        if (line.isEmpty())
            return;
        connection.sendLine("CAP REQ :" + line.join(' '));
        requested.append(std::exchange(line, {}));
        length = 0;
    };
    for (const QByteArray& capability : capabilities) {
        if (length + capability.size() + 1 > longestRequest)
            send();
        line.append(capability);
        length += capability.size() + 1;
    }
    send();
}

// An answer is taken for the request it names: one the client did not make enables nothing.
// A request of several that is refused is made again for each alone, since one of them may have
// spoilt it; a single one refused stays off.
void CapabilityNegotiation::requestAnswered(Connection& connection,
                                            const QList<QByteArray>& capabilities,
                                            bool acknowledged)
{
    const auto answered = std::find_if(requested.begin(), requested.end(), [&](const auto& asked) {
        return sameNames(capabilities, asked);
    });
    if (answered == requested.end())
        return;
    const QList<QByteArray> asked = *answered;
    requested.erase(answered);
    if (!acknowledged) {
        if (asked.size() > 1) {
            for (const QByteArray& capability : asked)
                request(connection, {capability});
        } else if (asked.contains("sasl") && login && loginStage == LoginStage::None) {
            notLoggedIn(connection, "the server refused SASL");
        }
        settle(connection);
        return;
    }
    // "-multi-prefix" acknowledges that it is off.
    for (const QByteArray& capability : capabilities) {
        const QByteArray name = nameOf(capability);
        enabled.removeAll(name);
        if (!capability.startsWith('-'))
            enabled.append(name);
    }
    if (asked.contains("sasl") && enabled.contains("sasl") && login &&
        loginStage == LoginStage::None) {
        loginStage = LoginStage::Authenticating;
        connection.sendLine("AUTHENTICATE " + login->mechanism);
        connection.traceLine("AUTHENTICATE " + login->mechanism);
    }
    settle(connection);
}

// A secure connection policy offered anew counts as in the list. The rest is asked for when the
// client knows it and has not asked for it already: however often a server offers a capability,
// one request at a time is out for it.
void CapabilityNegotiation::offeredAnew(Connection& connection,
                                        const QList<QByteArray>& capabilities)
{
    QList<QByteArray> policies;
    QList<QByteArray> wanted;
    for (const QByteArray& capability : capabilities) {
        const QByteArray name = nameOf(capability);
        // The same policy again is no news: its time runs from the end of the connection.
        if (name == "sts" && capability != policyOffered) {
            policyOffered = capability;
            policies.append(capability);
        }
        const KnownCapability* known = knownCapability(name);
        if (!known || known->onlyWithLogin || asking != Wanted::AllKnown ||
            enabled.contains(name) || wanted.contains(name))
            continue;
        const bool asked = std::any_of(requested.begin(), requested.end(),
                                       [&](const auto& line) { return line.contains(name); });
        if (!asked)
            wanted.append(name);
    }
    if (!policies.isEmpty() && !connection.capabilitiesOffered(policies)) {
        *this = CapabilityNegotiation();
        return;
    }
    request(connection, wanted);
}

void CapabilityNegotiation::withdrawn(Connection& connection, const QList<QByteArray>& capabilities)
{
    for (const QByteArray& capability : capabilities)
        enabled.removeAll(nameOf(capability));
    settle(connection);
}

// AUTHENTICATE + -- or AUTHENTICATE :+, the same: the server waits for the credentials
void CapabilityNegotiation::authenticate(Connection& connection, const QByteArray& parameters)
{
    if (loginStage != LoginStage::Authenticating || withoutLeadingColon(parameters) != "+")
        return;
    loginStage = LoginStage::AwaitingResult;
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
    if (loginStage == LoginStage::None)
        return true;
    const QByteArray& numeric = line.command;
    if (numeric == "903") {
        // The server can have taken only credentials it was sent.
        if (loginStage == LoginStage::AwaitingResult)
            connection.loginAccepted();
        loginOver(connection);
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
        if (login)
            connection.appendToLog(QStringLiteral("--- Not logged in as %1: the server knows no "
                                                  "capabilities")
                                       .arg(displayText(login->account)));
        *this = CapabilityNegotiation();
    } else if (command == "AUTHENTICATE" && loginStage != LoginStage::None) {
        loginFailed(connection, "the server knows no AUTHENTICATE");
    }
}

void CapabilityNegotiation::registered()
{
    stage = Stage::Idle;
    loginStage = LoginStage::None;
    login.reset();
    offered.clear();
}

// Before the login began; what else was asked for goes on.
void CapabilityNegotiation::notLoggedIn(Connection& connection, const QByteArray& why)
{
    connection.appendToLog(QStringLiteral("--- Not logged in as %1: %2")
                               .arg(displayText(login->account), displayText(why)));
    login.reset();
}

void CapabilityNegotiation::loginFailed(Connection& connection, const QByteArray& why)
{
    QString line = QStringLiteral("--- Logging in as %1 failed: %2")
                       .arg(displayText(login->account), displayText(why));
    if (!mechanismsOffered.isEmpty())
        line += QStringLiteral(" (the server offers %1)").arg(displayText(mechanismsOffered));
    connection.appendToLog(line);
    loginOver(connection);
}

void CapabilityNegotiation::loginOver(Connection& connection)
{
    loginStage = LoginStage::None;
    login.reset();
    settle(connection);
}

// --- Capabilities: multi-prefix userhost-in-names cap-notify
void CapabilityNegotiation::settle(Connection& connection)
{
    if (!requested.isEmpty() || loginStage != LoginStage::None)
        return;
    if (enabled != enabledShown) {
        enabledShown = enabled;
        connection.appendToLog(
            QStringLiteral("--- Capabilities: ") +
            (enabled.isEmpty() ? QStringLiteral("none") : displayText(enabled.join(' '))));
    }
    if (stage == Stage::Requesting) {
        stage = Stage::Idle;
        connection.sendLine("CAP END");
    }
}
