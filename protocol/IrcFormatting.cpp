/*
 * Turns a line with IRC formatting codes into the text to show and the runs drawn other than
 * plain. parse walks the line once, copying stretches of text and letting each code change a
 * State, whose look is then compared with that of the run still open. When the two differ, the
 * open run is stored and a new one starts at the current end of the shown text. Nothing is kept
 * between calls, so each line starts plain.
 */
#include "protocol/IrcFormatting.h"

#include <algorithm>
#include <array>

namespace IrcFormatting {

namespace {

constexpr char16_t boldCode = 0x02;
constexpr char16_t colourCode = 0x03;
constexpr char16_t hexColourCode = 0x04;
constexpr char16_t plainCode = 0x0f;
constexpr char16_t monospaceCode = 0x11;
constexpr char16_t reverseCode = 0x16;
constexpr char16_t italicCode = 0x1d;
constexpr char16_t strikethroughCode = 0x1e;
constexpr char16_t underlineCode = 0x1f;

// Has no entry in the palette, whose last index is 98, so numberedColour must catch it before the
// lookup.
constexpr int defaultNumber = 99;

// 0 to 15 are the classic colours; 16 to 98 run through twelve hues at six levels, then greys.
constexpr std::array<Rgb, 99> palette{
    0xffffff, 0x000000, 0x00007f, 0x009300, 0xff0000, 0x7f0000, 0x9c009c, 0xfc7f00, 0xffff00,
    0x00fc00, 0x009393, 0x00ffff, 0x0000fc, 0xff00ff, 0x7f7f7f, 0xd2d2d2, 0x470000, 0x472100,
    0x474700, 0x324700, 0x004700, 0x00472c, 0x004747, 0x002747, 0x000047, 0x2e0047, 0x470047,
    0x47002a, 0x740000, 0x743a00, 0x747400, 0x517400, 0x007400, 0x007449, 0x007474, 0x004074,
    0x000074, 0x4b0074, 0x740074, 0x740045, 0xb50000, 0xb56300, 0xb5b500, 0x7db500, 0x00b500,
    0x00b571, 0x00b5b5, 0x0063b5, 0x0000b5, 0x7500b5, 0xb500b5, 0xb5006b, 0xff0000, 0xff8c00,
    0xffff00, 0xb2ff00, 0x00ff00, 0x00ffa0, 0x00ffff, 0x008cff, 0x0000ff, 0xa500ff, 0xff00ff,
    0xff0098, 0xff5959, 0xffb459, 0xffff71, 0xcfff60, 0x6fff6f, 0x65ffc9, 0x6dffff, 0x59b4ff,
    0x5959ff, 0xc459ff, 0xff66ff, 0xff59bc, 0xff9c9c, 0xffd39c, 0xffff9c, 0xe2ff9c, 0x9cff9c,
    0x9cffdb, 0x9cffff, 0x9cd3ff, 0x9c9cff, 0xdc9cff, 0xff9cff, 0xff94d3, 0x000000, 0x131313,
    0x282828, 0x363636, 0x4d4d4d, 0x656565, 0x818181, 0x9f9f9f, 0xbcbcbc, 0xe2e2e2, 0xffffff,
};

// One bit for each formatting code, all of them below 0x20.
constexpr quint32 codeBits = 1u << boldCode | 1u << colourCode | 1u << hexColourCode |
                             1u << plainCode | 1u << monospaceCode | 1u << reverseCode |
                             1u << italicCode | 1u << strikethroughCode | 1u << underlineCode;

bool isCode(QChar c)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined, and a
    // letter such as 'A' is 0x41.
    return c.unicode() < 0x20 && (codeBits >> c.unicode() & 1u);
}

// An index at the end of the line gives false, so callers may ask about the next character without
// a check of their own.
bool isDigit(QStringView line, qsizetype i)
{
    return i < line.size() && line[i] >= u'0' && line[i] <= u'9';
}

// A palette number of one or two digits at i, moving i past it; -1 when there is no digit.
int readNumber(QStringView line, qsizetype& i)
{
    if (!isDigit(line, i))
        return -1;
    int number = line[i++].unicode() - u'0';
    // A third digit is left alone: "123" gives 12, and the 3 is shown as text.
    if (isDigit(line, i))
        number = number * 10 + (line[i++].unicode() - u'0');
    return number;
}

Rgb numberedColour(int number, Rgb whenDefault)
{
    return number == defaultNumber ? whenDefault : paletteColour(number);
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Six hex digits at i as a colour, moving i past them; nothing moves when there are fewer.
bool readHex(QStringView line, qsizetype& i, Rgb& colour)
{
    if (i + 6 > line.size())
        return false;
    Rgb value = 0;
    for (qsizetype k = i; k < i + 6; ++k) {
        const int digit = hexValue(line[k]);
        if (digit < 0)
            return false;
        value = value << 4 | Rgb(digit);
    }
    // Full alpha keeps a given colour apart from the two defaults, whose alpha is zero: 000000
    // becomes 0xff000000, not defaultForeground.
    colour = 0xff000000 | value;
    i += 6;
    return true;
}

// The reverse is a flag and the stored colours stay unswapped, so a colour code sets the same
// field inside a reverse as outside it. After a reverse and then colour 4, foreground holds colour
// 4 and look() hands it out as the background.
struct State {
    Styles styles;
    Rgb foreground = defaultForeground;
    Rgb background = defaultBackground;
    bool reversed = false;

    Run look() const
    {
        Run run;
        run.styles = styles;
        run.foreground = reversed ? background : foreground;
        run.background = reversed ? foreground : background;
        return run;
    }
};

// Leaves out start and length, which Run's own == would compare as well.
bool sameLook(const Run& a, const Run& b)
{
    return a.styles == b.styles && a.foreground == b.foreground && a.background == b.background;
}

// A reverse without colours is not plain, since the swapped defaults differ from those of a new
// Run.
bool isPlain(const Run& look)
{
    return sameLook(look, Run{});
}

} // namespace

QByteArray withFormattingEnded(const QByteArray& name)
{
    // Every code is a byte of its own in UTF-8 and in Latin-1 alike.
    const bool formatted =
        std::any_of(name.begin(), name.end(), [](char c) { return isCode(QChar::fromLatin1(c)); });
    return formatted ? name + char(plainCode) : name;
}

Rgb paletteColour(int number)
{
    // Numbers out of range are clamped: -1 gives colour 0 and 120 gives colour 98.
    return 0xff000000 | palette[size_t(qBound(0, number, int(palette.size()) - 1))];
}

Formatted parse(const QString& line)
{
    if (std::none_of(line.begin(), line.end(), isCode))
        return {line, {}};

    const QStringView view(line);
    Formatted formatted;
    formatted.text.reserve(line.size());
    State state;
    Run open; // the look of the text since the last change, from open.start
    // Has to run before open is replaced, while the shown text still ends where the old look does.
    // Empty and plain stretches are dropped.
    const auto closeOpen = [&] {
        const int end = int(formatted.text.size());
        if (end > open.start && !isPlain(open)) {
            std::vector<Run>& runs = formatted.runs;
            // Codes that cancel out with no text between them would otherwise split a run. With
            // bold on, "a", bold off, bold on, "b", the run for "a" ends at 1 where the one for
            // "b" starts, so it grows to length 2.
            if (!runs.empty() && runs.back().start + runs.back().length == open.start &&
                sameLook(runs.back(), open)) {
                runs.back().length = end - runs.back().start;
            } else {
                open.length = end - open.start;
                runs.push_back(open);
            }
        }
    };

    qsizetype i = 0;
    while (i < view.size()) {
        const qsizetype textStart = i;
        while (i < view.size() && !isCode(view[i]))
            ++i;
        formatted.text += view.mid(textStart, i - textStart);
        if (i == view.size())
            break;

        // Steps past the code before handling it, so the colour cases start reading at the
        // character after it.
        switch (view[i++].unicode()) {
        case boldCode:
            state.styles ^= Bold;
            break;
        case italicCode:
            state.styles ^= Italic;
            break;
        case underlineCode:
            state.styles ^= Underline;
            break;
        case strikethroughCode:
            state.styles ^= Strikethrough;
            break;
        case monospaceCode:
            state.styles ^= Monospace;
            break;
        case reverseCode:
            state.reversed = !state.reversed;
            break;
        case plainCode:
            // Clears the reverse along with the styles and colours.
            state = State();
            break;
        case colourCode: {
            const int foreground = readNumber(view, i);
            if (foreground < 0) {
                state.foreground = defaultForeground;
                state.background = defaultBackground;
                break;
            }
            // Without a second number the background stays as it was: after 4,2 a lone 3 gives
            // colour 3 on background 2.
            state.foreground = numberedColour(foreground, defaultForeground);
            // A comma without a digit after it is text.
            if (i < view.size() && view[i] == u',' && isDigit(view, i + 1)) {
                ++i;
                state.background = numberedColour(readNumber(view, i), defaultBackground);
            }
            break;
        }
        case hexColourCode: {
            Rgb colour = 0;
            // A failed readHex leaves i in place, so too short a value such as "ff00" ends the
            // colours and is then shown as text.
            if (!readHex(view, i, colour)) {
                state.foreground = defaultForeground;
                state.background = defaultBackground;
                break;
            }
            state.foreground = colour;
            // Read through a separate index, so that when no colour follows the comma, i still
            // points at the comma and it is shown.
            qsizetype afterComma = i + 1;
            if (i < view.size() && view[i] == u',' && readHex(view, afterComma, colour)) {
                state.background = colour;
                i = afterComma;
            }
            break;
        }
        }

        Run look = state.look();
        // A code that changes nothing, such as the same colour given twice, leaves the open run
        // whole.
        if (!sameLook(look, open)) {
            closeOpen();
            // Counted in the shown text, not in the line, where the codes take up places too.
            look.start = int(formatted.text.size());
            open = look;
        }
    }
    // The last look has no code after it to close it.
    closeOpen();
    return formatted;
}

} // namespace IrcFormatting
