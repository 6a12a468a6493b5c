#pragma once

#include <QByteArray>

#include <optional>

class QDateTime;

// A CTCP request inside a PRIVMSG, or a reply inside a NOTICE: "\x01ACTION waves\x01" is the
// command ACTION, letter case raised, with the text "waves". The closing \x01 may be missing.
struct CtcpRequest {
    QByteArray command;
    QByteArray text;
};

// The request the message is, or none when it does not start with \x01.
std::optional<CtcpRequest> ctcpRequest(const QByteArray& message);

// The requests the client answers, as CLIENTINFO lists them.
inline constexpr char answeredCtcpRequests[] = "ACTION CLIENTINFO PING TIME VERSION";

// The time as a TIME request is answered: "Mon, 21 Dec 2026 04:05:06 +0100", in English
// whatever the locale, with the time's offset from UTC.
QByteArray ctcpTime(const QDateTime& time);
