#pragma once

#include "protocol/IrcLine.h"

#include <QByteArray>
#include <QList>

#include <optional>

class Connection;

// The value of the capability in a list the server offers, such as "sasl=PLAIN,EXTERNAL": "" for
// one offered without a value; none when it is not offered.
std::optional<QByteArray> capabilityValue(const QList<QByteArray>& capabilities,
                                          const QByteArray& name);

// The keys of an "sts" capability's value, such as "port=6697,duration=300,preload"; a key
// whose value is not a number in range counts as missing.
struct StsValue {
    std::optional<int> port;
    std::optional<qint64> durationSeconds;
};
StsValue parseSts(const QByteArray& value);

// The account a connection logs in to with SASL, and how.
struct SaslLogin {
    QByteArray account;
    QByteArray mechanism; // "PLAIN" or "EXTERNAL", as sent in AUTHENTICATE
    QByteArray password;  // PLAIN only
};

// The capability negotiation of one connection, from "CAP LS 302" to "CAP END": it reads the
// server's list, hands the whole of it to the connection's keeper, and, with a login, asks for
// "sasl" and logs in with it. A login that fails, or that the server cannot take, is said in one
// line of the log and registration goes on without it; nothing is tried again. The AUTHENTICATE
// lines it sends are traced, the credentials as "AUTHENTICATE ****".
class CapabilityNegotiation {
public:
    // Sends "CAP LS 302"; with a login the negotiation goes on to log in.
    void begin(Connection& connection, std::optional<SaslLogin> login);

    // Each acts on the reply only while the negotiation is under way at the stage it answers.
    // The parameters of a CAP reply: "* LS * :multi-prefix sasl".
    void capabilityReply(Connection& connection, const QByteArray& parameters);
    // The parameters of AUTHENTICATE: "+" or ":+", the server's go-ahead.
    void authenticate(Connection& connection, const QByteArray& parameters);
    // A reply of 900 to 908; false when the negotiation said what it meant in a line of its own,
    // so the reply itself is not logged.
    bool saslReply(Connection& connection, const IrcLine& line);
    // The command of a 421 reply.
    void unknownCommand(Connection& connection, const QByteArray& command);
    // The server has welcomed the client: whatever was left of the negotiation is over.
    void registered();

private:
    enum class Stage { Idle, Listing, Requesting, Authenticating, AwaitingResult };

    void listComplete(Connection& connection);
    void sendPayload(Connection& connection);
    void notLoggedIn(Connection& connection, const QByteArray& why);
    void loginFailed(Connection& connection, const QByteArray& why);
    void end(Connection& connection);

    Stage stage = Stage::Idle;
    std::optional<SaslLogin> login;
    QList<QByteArray> offered;
    QByteArray mechanismsOffered; // as a 908 reply lists them
};
