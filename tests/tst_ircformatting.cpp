/*
 * Checks the two stages that turn a line with formatting codes into something drawable. Parsing
 * strips the codes and yields the bare text plus runs, which cover just the stretches that differ
 * from the default look; drawing then resolves a run's colours against the line's own colour and
 * the window background, shifting the foreground when it would be hard to read. Test lines are
 * written in caret notation, and runs are compared as short descriptions so that a failing row can
 * be read directly. One test replaces chosen rows with an exhaustive set of short lines and checks
 * general rules instead of exact results.
 */
#include "CaretNotation.h"

#include "channels/IrcFormatting.h"

#include <QTest>

using namespace IrcFormatting;

namespace {

// The defaults stand for colours known only when drawing, so they are caught here before QColor
// formats the value as #rrggbb. Each word belongs to a default, not to the side it is found on: a
// default background used as foreground is written "fg back".
QString colourName(QRgb colour, const char* whenForeground, const char* whenBackground)
{
    if (colour == defaultForeground)
        return QLatin1String(whenForeground);
    if (colour == defaultBackground)
        return QLatin1String(whenBackground);
    return QColor::fromRgba(colour).name();
}

// Runs written as "start+length styles fg colour bg colour", joined by "; ". The two defaults are
// named "line" and "back" where a reverse moved them.
QString describe(const std::vector<Run>& runs)
{
    QStringList described;
    for (const Run& run : runs) {
        QStringList parts{QStringLiteral("%1+%2").arg(run.start).arg(run.length)};
        const std::pair<Style, const char*> names[] = {{Bold, "bold"},
                                                       {Italic, "italic"},
                                                       {Underline, "underline"},
                                                       {Strikethrough, "strikethrough"},
                                                       {Monospace, "monospace"}};
        for (const auto& [style, name] : names) {
            if (run.styles & style)
                parts.append(QLatin1String(name));
        }
        // A default in its usual place is left out, so "line" can appear only after bg and "back"
        // only after fg.
        if (run.foreground != defaultForeground)
            parts.append(QStringLiteral("fg ") + colourName(run.foreground, "line", "back"));
        if (run.background != defaultBackground)
            parts.append(QStringLiteral("bg ") + colourName(run.background, "line", "back"));
        described.append(parts.join(QLatin1Char(' ')));
    }
    return described.join(QStringLiteral("; "));
}

bool isFormattingCode(QChar c)
{
    // In caret notation ^^ is itself one control character, so the end of this string reads as ^]
    // then ^^ then ^_.
    static const QString codes = caretText("^B^C^D^O^Q^V^]^^^_");
    return codes.contains(c);
}

} // namespace

class IrcFormattingTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs");

        // The expected text goes through caretText as well, because control characters that are
        // not formatting codes must survive in it.
        const auto row = [](const char* name, const char* line, const char* text,
                            const char* runs) {
            QTest::newRow(name) << caretText(line) << caretText(text) << QString::fromUtf8(runs);
        };
        row("plain", "<n> hello", "<n> hello", "");
        row("bold", "a^Bb^Bc", "abc", "1+1 bold");
        row("bold left open", "^Bbold", "bold", "0+4 bold");
        row("each style", "^]i^]^_u^_^^s^^^Qm^Q", "iusm",
            "0+1 italic; 1+1 underline; 2+1 strikethrough; 3+1 monospace");
        // Each toggle closes one run and opens the next: b is bold, "bi" is bold and italic, and
        // the last i keeps italic alone once the second ^B has ended bold.
        row("styles overlap", "^Bb^]bi^Bi", "bbii", "0+1 bold; 1+2 bold italic; 3+1 italic");
        row("foreground", "^C4red", "red", "0+3 fg #ff0000");
        row("foreground and background", "^C04,12x", "x", "0+1 fg #ff0000 bg #0000fc");
        // A colour number takes at most two digits, so 12 is the colour and 3 is text.
        row("three digits take two", "^C123", "3", "0+1 fg #0000fc");
        row("background of three digits", "^C4,123", "3", "0+1 fg #ff0000 bg #0000fc");
        row("extended palette", "^C52a^C88b^C98c", "abc",
            "0+1 fg #ff0000; 1+1 fg #000000; 2+1 fg #ffffff");
        row("comma without digit is text", "^C4,x", ",x", "0+2 fg #ff0000");
        row("comma at the end is text", "^C4,", ",", "0+1 fg #ff0000");
        row("no digits ends the colour", "^C4red^C plain", "red plain", "0+3 fg #ff0000");
        // A background cannot be given alone: ^C followed by a comma resets the colours, and ",5b"
        // stays as text.
        row("no digits before a comma", "^C4a^C,5b", "a,5b", "0+1 fg #ff0000");
        row("99 is the default foreground", "^C4a^C99b", "ab", "0+1 fg #ff0000");
        row("99 is the default background", "^C4,2a^C4,99b", "ab",
            "0+1 fg #ff0000 bg #00007f; 1+1 fg #ff0000");
        row("new foreground keeps the background", "^C4,2a^C3b", "ab",
            "0+1 fg #ff0000 bg #00007f; 1+1 fg #009300 bg #00007f");
        row("hex foreground", "^Dff8800orange", "orange", "0+6 fg #ff8800");
        row("hex foreground and background", "^DFF0000,00ff00x", "x", "0+1 fg #ff0000 bg #00ff00");
        // Fewer than six hex digits make no colour, so ^D acts as a bare reset and "12" remains in
        // the text.
        row("short hex ends the colour", "^C4a^D12 b", "a12 b", "0+1 fg #ff0000");
        row("hex comma without colour is text", "^Dff0000,zz", ",zz", "0+3 fg #ff0000");
        row("reverse swaps the defaults", "^Vrev", "rev", "0+3 fg back bg line");
        row("reverse swaps the colours", "^C4,2^Vx", "x", "0+1 fg #00007f bg #ff0000");
        // Reverse is a state, not a one-time swap: colour 4 is still set as foreground, but shows
        // up as the run's background.
        row("colour given while reversed", "^V^C4x", "x", "0+1 fg back bg #ff0000");
        row("reverse twice", "^V^Vx", "x", "");
        row("plain code ends everything", "^B^]^C4,2^Va^Ob", "ab",
            "0+1 bold italic fg #00007f bg #ff0000");
        // Bold goes off and on again with no text between, so positions 0 and 1 look the same and
        // must form one run.
        row("same look again joins the run", "^Ba^B^Bb", "ab", "0+2 bold");
        row("codes without text between", "^B^Ba", "a", "");
        row("other control characters stay", "a^Ab^Gc^[", "a^Ab^Gc^[", "");
        row("codes only", "^B^C^D^O", "", "");
        row("colour code at the end", "a^C", "a", "");
        // Starts and lengths count UTF-16 units, so this single character has length 2.
        row("surrogate pair", "^B\U0001F600", "\U0001F600", "0+2 bold");
    }

    void parse()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(QString, runs);
        // The qualifier is needed: inside this class a plain parse would name the test method.
        const Formatted formatted = IrcFormatting::parse(line);
        QCOMPARE(formatted.text, text);
        QCOMPARE(describe(formatted.runs), runs);
    }

    void plainLineIsNotCopied()
    {
        const QString line = caretText("<n> no codes here ^A but a control character");
        const Formatted formatted = IrcFormatting::parse(line);
        // Equal pointers prove that the result shares the input's buffer, which equal text alone
        // would not. The zero capacity below likewise shows that the run vector never allocated.
        QCOMPARE(formatted.text.constData(), line.constData());
        QCOMPARE(formatted.runs.capacity(), size_t(0));
    }

    // Every line of up to five characters drawn from codes, digits, a comma and text: no code is
    // left, and the runs are in order, within the text, not empty, and each differs from the
    // one it touches.
    void anyLineGivesCleanTextAndRuns()
    {
        // Ten characters, so five places give 100,000 lines.
        const QString alphabet = caretText("^B^C^D^O^V19,af");
        const int length = 5;
        qsizetype total = 1;
        for (int i = 0; i < length; ++i)
            total *= alphabet.size();
        for (qsizetype number = 0; number < total; ++number) {
            QString line;
            // Reads the number as base-10 digits, lowest first, each picking a character: 21 gives
            // ^C, ^D and then three ^B. The loop stops on the line's length and not when rest
            // reaches zero, so small numbers are padded with ^B.
            for (qsizetype rest = number; line.size() < length; rest /= alphabet.size())
                line += alphabet[rest % alphabet.size()];
            const Formatted formatted = IrcFormatting::parse(line);
            // Control characters would be unreadable in a failure message, so the line is reported
            // in hex. The array needs a name because the pointer below refers to its data.
            const QByteArray hex = line.toUtf8().toHex();
            const char* where = hex.constData();
            QVERIFY2(std::none_of(formatted.text.begin(), formatted.text.end(), isFormattingCode),
                     where);
            int end = 0;
            const Run* previous = nullptr;
            for (const Run& run : formatted.runs) {
                // A start beyond the previous end is allowed, since unformatted text has no run; a
                // start before it would be an overlap.
                QVERIFY2(run.length > 0 && run.start >= end, where);
                QVERIFY2(run.start + run.length <= formatted.text.size(), where);
                if (previous && previous->start + previous->length == run.start) {
                    // Giving the previous run this one's position leaves the look as the only
                    // possible difference. If the two are then equal, they should have been
                    // joined.
                    Run same = *previous;
                    same.start = run.start;
                    same.length = run.length;
                    QVERIFY2(!(same == run), where);
                }
                end = run.start + run.length;
                previous = &run;
            }
        }
    }

    void drawnColours_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QColor>("line");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        const QColor white(255, 255, 255);
        const QColor black(0, 0, 0);
        const QColor green(0, 128, 0);
        const QColor red(255, 0, 0);

        const auto row = [](const char* name, const char* codes, const QColor& line,
                            const QColor& foreground, const QColor& background) {
            QTest::newRow(name) << caretText(codes) << line << foreground << background;
        };
        row("readable colour kept", "^C2", black, QColor(0, 0, 127), white);
        row("orange darkened until it reads", "^C7", black, QColor(186, 93, 0), white);
        row("white on white drawn in grey", "^C0", green, QColor(118, 118, 118), white);
        row("yellow darkened to olive", "^C8", red, QColor(122, 122, 0), white);
        row("light grey darkened", "^C15", black, QColor(118, 118, 118), white);
        // When both colours are equal the foreground has to move, and the direction depends on the
        // background: black forces it lighter, while red in the next row takes it darker.
        row("same colours, dark: lightened", "^C1,1", black, QColor(117, 117, 117), black);
        row("same colours, light: darkened", "^C4,4", red, QColor(55, 0, 0), red);
        // Code 99 selects the line's own colour, and that is adjusted too: green 128 becomes 136
        // against black.
        row("line's colour lightened on a dark background", "^C99,1", green, QColor(0, 136, 0),
            black);
        row("reverse of a black line", "^V", black, white, black);
        row("reverse of a green line", "^V", green, white, green);
        row("hex colour on its own background keeps its hue", "^D123456,123456", black,
            QColor(95, 158, 222), QColor(0x12, 0x34, 0x56));
    }

    void drawnColours()
    {
        QFETCH(QString, codes);
        QFETCH(QColor, line);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        // The appended x gives the codes something to format, without which there would be no run.
        // It is neither a decimal nor a hex digit, so it cannot extend a colour.
        const Formatted formatted = IrcFormatting::parse(codes + QLatin1Char('x'));
        QCOMPARE(formatted.runs.size(), size_t(1));
        const Colours drawn =
            IrcFormatting::drawnColours(formatted.runs.front(), line.rgba(), qRgb(255, 255, 255));
        QCOMPARE(QColor::fromRgba(drawn.foreground), foreground);
        QCOMPARE(QColor::fromRgba(drawn.background), background);
        // The exact colours above pin the present shades; this states the rule that they serve and
        // must hold for each row even if the shades are retuned.
        QVERIFY(IrcFormatting::contrastRatio(drawn.foreground, drawn.background) >=
                IrcFormatting::minimumContrast);
    }
};

QTEST_MAIN(IrcFormattingTest)
#include "tst_ircformatting.moc"
