#pragma once

#include <QByteArray>

// What a server announces of itself in its 005 replies, as far as the client uses it.
struct ServerFeatures {
    // Channel modes that give a nickname a rank, and the characters shown for them in names
    // lists, highest first: PREFIX=(ov)@+.
    QByteArray prefixModes = "qaohv";
    QByteArray prefixSymbols = "~&@%+";
    // CHANMODES=A,B,C,D: list modes and modes with a parameter always, modes with one only when
    // set, modes without.
    QByteArray listModes = "beI";
    QByteArray alwaysParameterModes = "k";
    QByteArray setParameterModes = "l";
    // STATUSMSG=@+: the ranks a message to a channel may be limited to ("PRIVMSG @#c"). None
    // unless the server announces them.
    QByteArray statusMessageSymbols;
    // CASEMAPPING=ascii: which names the server takes for one. rfc1459 unless it says otherwise.
    enum class CaseMapping { Rfc1459, StrictRfc1459, Ascii };
    CaseMapping caseMapping = CaseMapping::Rfc1459;
    // NETWORK=Libera.Chat: the network's name; empty unless the server announces it.
    QByteArray network;
    // MONITOR=30: the server watches a list of nicknames for the client and says when each comes
    // and goes.
    bool monitor = false;
    // CHATHISTORY=1000: the server keeps history, and gives this many lines at most for one
    // request (0: no limit of its own); -1 unless the server announces it.
    int historyLimit = -1;

    // Reads the tokens of one 005 reply.
    void read(const QList<QByteArray>& tokens);

    // Whether a mode change of this mode letter takes a parameter.
    bool takesParameter(char mode, bool adding) const;

    // The name in small letters as the server's case mapping has them: names the server takes
    // for one come out the same, and no others.
    QByteArray lowered(const QByteArray& name) const;
};
