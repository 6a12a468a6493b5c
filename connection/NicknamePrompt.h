#pragma once

#include <QObject>

#include <optional>

class ServerSession;
class ServerView;

// The prompt for a nickname that a refused one opens in a server window. It opens from the event
// loop, so that the lines behind the refusal are handled meanwhile, and one at a time. Its answer
// goes to the connection that asked last, and only while that connection is up.
class NicknamePrompt : public QObject {
public:
    NicknamePrompt(ServerSession& session, ServerView& view);

    // The connection that is up asks for a nickname. A prompt that is open, or about to open,
    // takes the question: its answer is for this connection.
    void ask();

private:
    void open();

    ServerSession& session;
    ServerView& view;
    bool due = false;                // asked for and not answered yet
    std::optional<quint64> askedFor; // the connection that asked last
};
