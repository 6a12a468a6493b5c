#pragma once

#include <QByteArray>

#include <optional>

// A CTCP request inside a PRIVMSG: "\x01ACTION waves\x01" is the command ACTION, letter case
// raised, with the text "waves". The closing \x01 may be missing.
struct CtcpRequest {
    QByteArray command;
    QByteArray text;
};

// The request the message is, or none when it does not start with \x01.
std::optional<CtcpRequest> ctcpRequest(const QByteArray& message);
