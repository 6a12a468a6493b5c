/*
 * Checks that the text, line, link, selection and input colours a chat client draws stay readable
 * on a light and two dark desktop palettes. The first test is data-driven: its data slot pairs
 * palettes with roles, and the test applies the palette to the whole application, waits for the
 * widgets to take it up, obtains a foreground and background for the role and checks their
 * contrast. Colours of message lines are read back through the pane's accessibility text
 * interface, so they are the ones it reports for a given character. A second test changes the
 * palette while lines are already on show. Both rely on init() building a fresh client and channel
 * window and on cleanup() putting the application palette back.
 */
#include "CaretNotation.h"
#include "ClientHarness.h"

#include "channels/IrcFormatting.h"
#include "channels/LineColours.h"
#include "channels/MessagePane.h"
#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

using namespace LineColours;

namespace {

// The desktop palettes the colours are held against. The dark ones are the values of GTK's
// Adwaita-dark, as Qt's GTK theme gives them, and of Fusion's dark scheme.
QPalette lightPalette()
{
    // The caller owns a style made by the factory, hence the unique_ptr. The palette is returned
    // by value, so it outlives the style.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

QPalette darkPalette(QColor window, QColor base, QColor text, QColor highlight)
{
    // The constructor derives a full palette from one colour, which fills the roles not set below.
    // Each setColor() without a group then applies to the active, inactive and disabled groups
    // alike.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QPalette adwaitaDark()
{
    return darkPalette(QColor(53, 53, 53), QColor(45, 45, 45), QColor(238, 238, 236),
                       QColor(21, 83, 158));
}

QPalette fusionDark()
{
    return darkPalette(QColor(50, 50, 50), QColor(36, 36, 36), QColor(255, 255, 255),
                       QColor(48, 140, 198));
}

QAccessibleTextInterface* textOf(MessagePane* pane)
{
    // QAccessible keeps ownership of the interface, so it must not be deleted here. The result is
    // null if the pane has no accessible interface or that interface offers no text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
    return accessible ? accessible->textInterface() : nullptr;
}

// Picks one colour out of a "name:value;name:value" attribute string. With the name "color",
// "color:rgb(255,0,0);background-color:rgb(45,45,45)" gives red.
QRgb cssColour(const QString& attributes, const QString& name)
{
    // A template rather than a usable expression: %1 is replaced by the attribute name below. The
    // leading (?:^|;) makes the name match whole, so that "color" is not found inside
    // "background-color".
    static const QRegularExpression rgb(QStringLiteral("(?:^|;)%1:rgb\\((\\d+),(\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch found =
        QRegularExpression(rgb.pattern().arg(name)).match(attributes);
    // A missing attribute gives a fully transparent value, which differs from real black because
    // qRgb() sets alpha to 255.
    if (!found.hasMatch())
        return qRgba(0, 0, 0, 0);
    return qRgb(found.captured(1).toInt(), found.captured(2).toInt(), found.captured(3).toInt());
}

// The colours the pane draws the character at the offset in, as it tells assistive technology.
IrcFormatting::Colours drawnAt(MessagePane* pane, int offset)
{
    // attributes() also reports the range that shares the formatting. The interface demands both
    // outputs, though they are not used here.
    int start = 0;
    int end = 0;
    const QString attributes = textOf(pane)->attributes(offset, &start, &end);
    return {cssColour(attributes, QStringLiteral("color")),
            cssColour(attributes, QStringLiteral("background-color"))};
}

QString described(QRgb colour)
{
    return QColor::fromRgba(colour).name();
}

} // namespace

// Every colour Vesk draws reads on the background it is drawn on, in light and dark palettes.
class ColoursTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row as well as each test function, so no row sees lines
    // added by another.
    void init()
    {
        // Saved before a test replaces it, so that cleanup() can restore it.
        defaultPalette = QApplication::palette();
        client = std::make_unique<ClientHarness>();
        channel = std::make_unique<TForm4>(nullptr, "#c", 0, directory, "@+");
        channel->state.addMember("alice");
        channel->state.addMember("bob");
        // The "away nickname" row reads item(1) of ListBox1, so bob has to stay the second name in
        // the list.
        directory->setAway("bob", true);
        channel->show();
        QVERIFY(QTest::qWaitForWindowExposed(channel.get()));
    }

    void cleanup()
    {
        channel.reset();
        client.reset();
        // The palette belongs to the application and not to a window, so without this it would
        // carry over into the next row.
        QApplication::setPalette(defaultPalette);
    }

    void everyColourReadsOnItsBackground_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QString>("role");
        // Three palettes by 29 roles, 13 named and 16 numbered, make 87 rows, with names such as
        // "code 4, Fusion dark".
        const QList<std::pair<const char*, QPalette>> palettes{{"light", lightPalette()},
                                                               {"Adwaita dark", adwaitaDark()},
                                                               {"Fusion dark", fusionDark()}};
        QStringList roles{"text",      "red line",      "highlight line", "green line",
                          "link",      "find match",    "selection",      "server log",
                          "nicknames", "away nickname", "input line",     "channel input line",
                          "marker"};
        // The number is cut out of the role again with mid(5), the length of "code ". "code 12"
        // thus becomes "^C12coloured", where the letter after the digits ends the colour number.
        for (int code = 0; code < 16; ++code)
            roles.append(QStringLiteral("code %1").arg(code));
        for (const auto& [name, palette] : palettes) {
            for (const QString& role : roles)
                QTest::addRow("%s, %s", qPrintable(role), name) << palette << role;
        }
    }

    void everyColourReadsOnItsBackground()
    {
        QFETCH(QPalette, palette);
        QFETCH(QString, role);
        QApplication::setPalette(palette);
        MessagePane* pane = channel->RichEdit1;
        // The palette reaches the windows as they handle its change.
        const QList<const QWidget*> windows{pane, channel->ListBox1, client->window->Memo1,
                                            client->window->Edit1};
        // QTRY_COMPARE runs the event loop until the values agree or it times out. Reading colours
        // earlier could pick up the previous palette.
        for (const QWidget* shown : windows)
            QTRY_COMPARE(shown->palette().color(QPalette::Base), palette.color(QPalette::Base));

        IrcFormatting::Colours drawn{};
        // Adds a line to the pane and returns the colours of its next-to-last character. That spot
        // is past the nickname, inside the link or the coloured word where the line has one.
        const auto shownLine = [&](const QByteArray& text, const QColor& colour) {
            const IrcFormatting::Formatted formatted =
                IrcFormatting::parse(caretText(text.constData()));
            pane->addLine(formatted.text, colour, formatted.runs);
            // Counted back from the end, so it holds whatever the pane already contains. For
            // "<alice> hello", 13 characters long, the offset read is 11 past the line's start,
            // the second "l" of "hello".
            const int lineStart = textOf(pane)->characterCount() - int(formatted.text.size());
            return drawnAt(pane, lineStart + int(formatted.text.size()) - 2);
        };
        // For widgets that draw plain text in their palette's own Text and Base colours, where
        // there is no per-character formatting to query.
        const auto fromPalette = [](const QWidget* widget) {
            return IrcFormatting::Colours{widget->palette().color(QPalette::Text).rgba(),
                                          widget->palette().color(QPalette::Base).rgba()};
        };
        // The role strings must match those in the data slot exactly, since any unmatched one
        // falls through to the numbered colour codes. The find match, selection and marker rows
        // take their colours from the definitions directly instead of reading a drawn line.
        if (role == u"text")
            drawn = shownLine("<alice> hello", clBlack);
        else if (role == u"red line")
            drawn = shownLine("--- alice has joined #c", clRed);
        else if (role == u"highlight line")
            drawn = shownLine("<alice> me: hello", clHighlight);
        else if (role == u"green line")
            drawn = shownLine("* Now talking in #c", QColor(0, 128, 0));
        else if (role == u"link")
            drawn = shownLine("<alice> see https://example.org/page", clBlack);
        else if (role == u"find match")
            drawn = foundText;
        else if (role == u"selection")
            drawn = selectionOn(pane->palette());
        else if (role == u"server log")
            drawn = fromPalette(client->window->Memo1->viewport());
        else if (role == u"nicknames")
            drawn = fromPalette(channel->ListBox1->viewport());
        else if (role == u"away nickname")
            drawn = {channel->ListBox1->item(1)->foreground().color().rgba(),
                     channel->ListBox1->viewport()->palette().color(QPalette::Base).rgba()};
        else if (role == u"input line")
            drawn = fromPalette(client->window->Edit1);
        else if (role == u"channel input line")
            drawn = fromPalette(channel->Edit1);
        else if (role == u"marker")
            drawn = {LineColours::marker(pane->palette().color(QPalette::Base)).rgba(),
                     pane->palette().color(QPalette::Base).rgba()};
        else
            drawn = shownLine("<alice> ^C" + role.mid(5).toLatin1() + "coloured", clBlack);

        // Each is drawn on the desktop's own background, never on one of Vesk's.
        if (role != u"find match" && role != u"selection")
            QCOMPARE(described(drawn.background), described(palette.color(QPalette::Base).rgba()));
        // 4.5:1 is the WCAG AA minimum for text of normal size. The ratio runs from 1 for equal
        // colours to 21 for black on white.
        const double ratio = IrcFormatting::contrastRatio(drawn.foreground, drawn.background);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(described(drawn.foreground), described(drawn.background))
                                .arg(ratio, 0, 'f', 2)));
    }

    // A palette set while the pane is shown changes what it draws at once, and the lines read on
    // the new background.
    void followsAPaletteChange()
    {
        MessagePane* pane = channel->RichEdit1;
        pane->addLine(QStringLiteral("<alice> hello"), clBlack);
        pane->addLine(QStringLiteral("--- alice has left #c"), clRed);
        QApplication::setPalette(lightPalette());
        // Samples a pixel near the top right corner, beyond the end of the short lines, so it
        // shows bare background. Waiting for it to turn white proves the light palette has been
        // painted before any colour is read.
        QTRY_COMPARE(
            pane->viewport()->grab().toImage().pixelColor(pane->viewport()->width() - 2, 2),
            QColor(Qt::white));
        // The first line takes offsets 0 to 12 and the line break 13, so the second starts at 14
        // and 16 is its third dash. This needs a pane that was empty beforehand.
        const IrcFormatting::Colours lightRed = drawnAt(pane, 16);

        // No line is added after this point, so the colours read below belong to lines that were
        // already there.
        QApplication::setPalette(adwaitaDark());
        const QColor darkBase = adwaitaDark().color(QPalette::Base);
        QTRY_COMPARE(
            pane->viewport()->grab().toImage().pixelColor(pane->viewport()->width() - 2, 2),
            darkBase);
        const IrcFormatting::Colours text = drawnAt(pane, 1);
        const IrcFormatting::Colours darkRed = drawnAt(pane, 16);
        QCOMPARE(described(text.foreground), described(adwaitaDark().color(QPalette::Text).rgba()));
        // The same line must come out in a different red, which shows its colour follows the
        // background and is not fixed when the line is added.
        QVERIFY(darkRed.foreground != lightRed.foreground);
        QVERIFY(IrcFormatting::contrastRatio(darkRed.foreground, darkBase.rgba()) >= 4.5);
        // Still red: the hue is kept, only made lighter.
        QCOMPARE(QColor::fromRgba(darkRed.foreground).hslHue(), 0);
    }

private:
    QPalette defaultPalette;
    std::unique_ptr<ClientHarness> client;
    // Qt Test uses one test object for the whole run, so this directory is shared by all rows,
    // while the client and channel are rebuilt for each.
    std::shared_ptr<UserDirectory> directory = std::make_shared<UserDirectory>();
    std::unique_ptr<TForm4> channel;
};

// Supplies main() and creates the QApplication before the test object. The .moc include below is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(ColoursTest)
#include "tst_colours.moc"
