#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class Announcer;
class QWidget;

// What is new for the screen reader, one item each: a line of the window the user is in, a
// highlight in another, or the first line below the marker of another.
struct SpokenNews {
    enum class Kind { Line, Highlight, NewLines };
    Kind kind = Kind::Line;
    QString where; // the window's caption; for a highlight, the channel, empty for a private one
    QString text;  // as spoken
};

// Merges news into utterances: the first is spoken at once; what follows within an interval of
// the last one spoken is held, and spoken as one when it has passed: the lines themselves when
// there are a few, else a count of them for each window ("37 new lines in #c"). A run ends when
// an interval passes with nothing held.
class SpokenRun {
public:
    static constexpr int mostSpokenInFull = 3;

    // The utterance to speak now, or none while it is held.
    std::optional<QString> add(const SpokenNews& news);
    // The interval since the last one spoken has passed: the one to speak now, or none, which
    // ends the run.
    std::optional<QString> intervalEnded();

private:
    bool open = false;
    QList<SpokenNews> held;
};

// With the option "Read new lines aloud" on, and while the focus is in an input line, gives the
// screen reader the new lines of that line's window and the highlights of any other, merged as
// SpokenRun says, through that input line. The lines are spoken without their time and
// formatting codes, the sender first: "bob: hello", "bob in #other: alice, look".
class ReadAloud : public QObject {
    Q_OBJECT

public:
    // How long after one utterance the next may be; tests shorten it.
    static inline std::chrono::milliseconds interval{1000};

    // A line shown in a channel or server window, as shown, codes and all, without its time.
    static void lineShown(QWidget& window, const QString& text);
    // A highlight shown in a window other than the one the user is in: in the channel's, or,
    // with no channel, a private message.
    static void highlighted(QWidget& window, const QString& channel, const QString& sender,
                            const QString& text);
    // Lines have begun below the window's marker, where the user left off: "new lines in #c",
    // once for each marker.
    static void newLinesBelowMarker(QWidget& window);

    // The line spoken for a line as shown: "<bob> hi" is "bob: hi", "--- alice Joined the
    // channel" is "alice Joined the channel".
    static QString spokenLine(const QString& shown);

private:
    explicit ReadAloud(QWidget& frame);
    // The frame's, made the first time and destroyed with it.
    static ReadAloud& of(QWidget& window);
    // The input line that has the focus, with the option on; none otherwise.
    static QWidget* listeningLine();

    void add(const SpokenNews& news);
    void speak(const QString& utterance);

    SpokenRun run;
    QTimer pause;
    Announcer* announcer = nullptr;
};
