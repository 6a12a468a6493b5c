#pragma once

#include <QObject>

#include <optional>

class TForm2;

// The prompt for a nickname that a refused one opens in a server window. It opens from the event
// loop, so that the lines behind the refusal are handled meanwhile, and one at a time. Its answer
// goes to the connection that asked last, and only while that connection is up.
class NicknamePrompt : public QObject {
public:
    explicit NicknamePrompt(TForm2& window);

    // The connection that is up asks for a nickname. A prompt that is open, or about to open,
    // takes the question: its answer is for this connection.
    void ask();

private:
    void open();

    TForm2& window;
    bool due = false;                // asked for and not answered yet
    std::optional<quint64> askedFor; // the connection that asked last
};
