#pragma once

#include <QObject>

class TForm2;

// The prompt for a nickname that a refused one opens in a server window. It opens from the event
// loop, so that the lines behind the refusal are handled meanwhile, and one at a time.
class NicknamePrompt : public QObject {
public:
    explicit NicknamePrompt(TForm2& window);

    // The connection asks for a nickname. A prompt that is open, or about to open, takes the
    // question.
    void ask();

private:
    void open();

    TForm2& window;
    bool due = false; // asked for and not answered yet
};
