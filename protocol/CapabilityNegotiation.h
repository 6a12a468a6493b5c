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

// The capability negotiation of one connection, from "CAP LS 302" to "CAP END" and on through
// the server's CAP NEW and CAP DEL: it reads the server's list and hands the whole of it to the
// connection's keeper, asks for the capabilities it offers that the client puts to use (with a
// login, "sasl" as well, and logs in with it), and keeps which of them are enabled. A capability
// the server refuses is gone without: registration goes on. A login that fails, or that the
// server cannot take, is said in one line of the log and registration goes on without it;
// nothing is tried again. The AUTHENTICATE lines it sends are traced, the credentials as
// "AUTHENTICATE ****".
class CapabilityNegotiation {
public:
    // What is asked for: every capability the client knows, or only what the login needs (which
    // is nothing without one).
    enum class Wanted { AllKnown, LoginOnly };

    // Sends "CAP LS 302"; with a login the negotiation goes on to log in.
    void begin(Connection& connection, std::optional<SaslLogin> login,
               Wanted wanted = Wanted::AllKnown);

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
    // The server has welcomed the client: the list and the login are over, and no CAP END is
    // due; capabilities asked for and the server's CAP NEW and CAP DEL still count.
    void registered();

    // Whether the server acknowledged the capability and has not withdrawn it since.
    bool isEnabled(const QByteArray& name) const { return enabled.contains(name); }

private:
    enum class Stage { Idle, Listing, Requesting };
    enum class LoginStage { None, Authenticating, AwaitingResult };

    void listComplete(Connection& connection);
    // Sends CAP REQ lines for the capabilities, as many to a line as fit.
    void request(Connection& connection, const QList<QByteArray>& capabilities);
    void requestAnswered(Connection& connection, const QList<QByteArray>& capabilities,
                         bool acknowledged);
    void offeredAnew(Connection& connection, const QList<QByteArray>& capabilities);
    void withdrawn(Connection& connection, const QList<QByteArray>& capabilities);
    void sendPayload(Connection& connection);
    void notLoggedIn(Connection& connection, const QByteArray& why);
    void loginFailed(Connection& connection, const QByteArray& why);
    void loginOver(Connection& connection);
    // Once nothing is asked for any more: CAP END, while registration waits for it, and the
    // capabilities in use when they changed.
    void settle(Connection& connection);

    Stage stage = Stage::Idle;
    LoginStage loginStage = LoginStage::None;
    Wanted asking = Wanted::AllKnown;
    bool listed = false; // the server's whole list came in: CAP NEW and DEL count from then on
    std::optional<SaslLogin> login;
    QList<QByteArray> offered;          // while the list comes in
    QList<QList<QByteArray>> requested; // each CAP REQ line not answered yet
    QList<QByteArray> enabled;          // in the order they were acknowledged
    QList<QByteArray> enabledShown;     // as the log last said them
    QByteArray policyOffered;           // the "sts=..." handed to the keeper last
    QByteArray mechanismsOffered;       // as a 908 reply lists them
};
