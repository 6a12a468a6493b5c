/*
 * Checks the text functions of the client with tables of input and expected output: cutting up
 * protocol lines, decoding received bytes, storing and searching text compactly, breaking long
 * runs, escaping control bytes and finding links. Each test function runs once for every row of
 * the _data() function that shares its name, and fetches its columns by name and type. Two tests
 * without a table cover sizes: a very long remainder, and the memory held by a store whose texts
 * come and go. Positions in strings are counted in UTF-16 units, as QString does, while the limits
 * for wire lines are in bytes.
 */
#include "platform/Console.h"
#include "platform/Text.h"
#include "protocol/Links.h"
#include "protocol/TextHelpers.h"

#include <QTest>

#include <deque>

// Several test functions bear the name of the function they test. Inside the class the plain name
// would find the member, so those calls are written with a leading "::".
class TextHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void extractToken_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("first word") << QByteArray("PRIVMSG #c :hi") << QByteArray(" ")
                                    << QByteArray("PRIVMSG") << QByteArray("#c :hi");
        // One separator is consumed, not a run of them: "a  b" gives "a" and leaves " b", whose
        // next token would be empty.
        QTest::newRow("two blanks keep one")
            << QByteArray("a  b") << QByteArray(" ") << QByteArray("a") << QByteArray(" b");
        QTest::newRow("leading blank")
            << QByteArray(" b") << QByteArray(" ") << QByteArray() << QByteArray("b");
        // Without a separator the whole text is the token and nothing is left, so a loop that runs
        // until the text is empty comes to an end.
        QTest::newRow("no separator")
            << QByteArray("b") << QByteArray(" ") << QByteArray("b") << QByteArray();
        QTest::newRow("trailing blank")
            << QByteArray("x ") << QByteArray(" ") << QByteArray("x") << QByteArray();
        QTest::newRow("single blank")
            << QByteArray(" ") << QByteArray(" ") << QByteArray() << QByteArray();
        QTest::newRow("empty text")
            << QByteArray() << QByteArray(" ") << QByteArray() << QByteArray();
        QTest::newRow("host and port") << QByteArray("host:6667") << QByteArray(":")
                                       << QByteArray("host") << QByteArray("6667");
        QTest::newRow("host alone")
            << QByteArray("host") << QByteArray(":") << QByteArray("host") << QByteArray();
        QTest::newRow("line break pair") << QByteArray("abc\r\nde") << QByteArray("\r\n")
                                         << QByteArray("abc") << QByteArray("de");
        // The separator is matched as a whole. A CR and an LF with something between them do not
        // split the text.
        QTest::newRow("split pair is no separator") << QByteArray("abc\rx\n") << QByteArray("\r\n")
                                                    << QByteArray("abc\rx\n") << QByteArray();
        // An empty separator counts as not found, although QByteArray::indexOf() would report a
        // match at 0 and so give an empty token.
        QTest::newRow("empty separator")
            << QByteArray("any text") << QByteArray() << QByteArray("any text") << QByteArray();
        QTest::newRow("letter case counts")
            << QByteArray("Abc") << QByteArray("b") << QByteArray("A") << QByteArray("c");
        QTest::newRow("other case is not found")
            << QByteArray("Abc") << QByteArray("B") << QByteArray("Abc") << QByteArray();
    }

    void extractToken()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, separator);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, after);

        // ExtractToken() shortens its argument in place, so it works on a copy, and both the
        // returned token and what is left are compared.
        QByteArray text = before;
        QCOMPARE(ExtractToken(text, separator), token);
        QCOMPARE(text, after);
    }

    // Nothing after the separator is ever dropped, however long it is.
    void extractTokenKeepsLongRemainder()
    {
        const QByteArray remainder(100000, 'x');
        QByteArray text = "head " + remainder;
        QCOMPARE(ExtractToken(text, " "), QByteArray("head"));
        QCOMPARE(text, remainder);
    }

    void makeWireLine_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("part") << QByteArray("/PART #c") << QByteArray("PART #c");
        QTest::newRow("case kept") << QByteArray("/nick bob") << QByteArray("nick bob");
        // A single character yields an empty line, whether it is a slash or not, and so does empty
        // input.
        QTest::newRow("slash alone") << QByteArray("/") << QByteArray();
        QTest::newRow("one other character") << QByteArray("x") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void makeWireLine()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, wire);
        QCOMPARE(MakeWireLine(typed), wire);
    }

    void splitAtWords_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The limit counts bytes, not characters, as the row with accented letters shows.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("fits") << QByteArray("short one") << 20 << QList<QByteArray>{"short one"};
        // Empty text gives one empty piece, not an empty list.
        QTest::newRow("empty") << QByteArray() << 5 << QList<QByteArray>{""};
        // The first 8 bytes are "aaa bbb " and end in a blank. The cut falls there and the blank
        // itself is dropped, which leaves two pieces of 7 bytes.
        QTest::newRow("at the last blank that fits")
            << QByteArray("aaa bbb ccc ddd") << 8 << QList<QByteArray>{"aaa bbb", "ccc ddd"};
        QTest::newRow("word longer than a line")
            << QByteArray("abcdefghij") << 4 << QList<QByteArray>{"abcd", "efgh", "ij"};
        // Each é takes two bytes. A cut after 3 bytes would halve the first one, so the piece ends
        // after "ab"; the next cut likewise moves back from 3 to 2.
        QTest::newRow("never inside a character")
            << QByteArray("ab\xc3\xa9\xc3\xa9") << 3
            << QList<QByteArray>{"ab", "\xc3\xa9", "\xc3\xa9"};
    }

    void splitAtWords()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, limit);
        QFETCH(QList<QByteArray>, pieces);
        QCOMPARE(::splitAtWords(text, limit), pieces);
    }

    // Valid UTF-8 is decoded, and a byte that is not part of a valid sequence is shown as the
    // Latin-1 character of the same value.
    void displayText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("hello") << QStringLiteral("hello");
        QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f") << QStringLiteral("grüß");
        QTest::newRow("four-byte sequence")
            << QByteArray("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << QStringLiteral("café");
        // The fallback applies byte by byte, not to the whole text: the first é comes from two
        // UTF-8 bytes, the second from the single byte E9.
        QTest::newRow("mixed valid and invalid")
            << QByteArray("\xc3\xa9 \xe9") << QStringLiteral("é é");
        // C0 AF would decode to "/" in a lenient decoder. As UTF-8 forbids such overlong forms,
        // both bytes appear as characters of their own.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u0080");
        // E2 82 begins a three-byte sequence that never ends, so its two bytes are shown singly
        // instead of being dropped.
        QTest::newRow("truncated sequence")
            << QByteArray("a\xe2\x82") << QStringLiteral("a\u00e2\u0082");
    }

    void displayText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(::displayText(bytes), shown);
    }

    // Each form of stored text gives back what it was made from, and counts as QString does.
    void compactTextKeepsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ASCII") << QStringLiteral("<bob> hi there");
        // The length has to be given, because without it the conversion would stop at the zero in
        // the middle.
        QTest::newRow("control characters and a zero")
            << QString::fromUtf16(u"a\u0001b\u0000c\u007f", 6);
        QTest::newRow("Latin-1 from bytes that are no UTF-8") << ::displayText("caf\xe9 \xff");
        QTest::newRow("accents") << QStringLiteral("Grüße aus Köln");
        QTest::newRow("Greek and CJK mixed") << QStringLiteral("λόγος 日本語 ok");
        QTest::newRow("CJK alone") << QStringLiteral("日本語のテキスト");
        QTest::newRow("surrogate pairs") << QStringLiteral("a 😀 b 𝄞");
        QTest::newRow("byte order mark first, a noncharacter")
            << QString::fromUtf16(u"\uFEFFabcdef\uFFFFghij");
        // A surrogate without its partner has no valid UTF-8 form, and a plain conversion would
        // replace it. This row and the next two check that such texts still come back unchanged.
        QTest::newRow("lone high surrogate at the end") << QString::fromUtf16(u"ab\xd83d", 3);
        QTest::newRow("lone low surrogate") << QString::fromUtf16(u"\xde00x", 2);
        QTest::newRow("high surrogate before a letter") << QString::fromUtf16(u"é\xd83dx", 3);
        // Takes 200,001 bytes in UTF-8 for 100,001 UTF-16 units, so the text is far longer than
        // the 2 KiB chunk assumed in the store test below.
        QTest::newRow("long line beyond ASCII") << QStringLiteral("ä").repeated(100000) + 'z';
    }

    void compactTextKeepsTheText()
    {
        QFETCH(QString, text);
        CompactTextStore store;
        const CompactText stored = store.add(text);
        QCOMPARE(stored.toString(), text);
        // The size is in UTF-16 units, whatever the stored form. "a 😀 b 𝄞" has 9 of them, though
        // it takes 13 bytes in UTF-8.
        QCOMPARE(stored.size(), text.size());
    }

    // Lines come and go oldest first: a text costs its bytes and no more (what is left at the end
    // of a chunk is less than a text, a few percent), dropped ones give their room back, and the
    // texts kept read back whole.
    void compactTextStoreHoldsTheBytesOfTheTextsKept()
    {
        constexpr int count = 10'000;
        constexpr int kept = 1'000;
        constexpr qsizetype chunk = 2 * 1024;
        // Builds a text from its number: 12 characters such as "<nick00042> ", padded with dots to
        // 100. As each text is different, one read back from the wrong place is noticed.
        const auto textOf = [](int i) {
            return QStringLiteral("<nick%1> ")
                .arg(i, 5, 10, QLatin1Char('0'))
                .leftJustified(100, u'.');
        };
        CompactTextStore store;
        std::deque<CompactText> texts;
        for (int i = 0; i < count; ++i)
            texts.push_back(store.add(textOf(i)));
        // Allows 105 bytes for each text of 100, plus one chunk: 1,052,048 bytes in all. Kept as
        // UTF-16, the same texts would need 2,000,000.
        QVERIFY(store.bytesHeld() <= count * 105 + chunk);

        for (int i = count; i < 2 * count; ++i) {
            // Even numbers get two CJK characters, 6 more bytes in UTF-8, so that texts of
            // different length and form share the store.
            texts.push_back(store.add(i % 2 ? textOf(i) : textOf(i) + QStringLiteral("日本")));
            while (texts.size() > kept) {
                // The store has to be told before the text leaves the queue, and in the order of
                // adding. The first pass drops 9,001 texts at once, later ones a single text each.
                store.dropOldest(texts.front());
                texts.pop_front();
            }
        }
        // The texts average 103 bytes, and 108 are allowed for each. The second chunk is for the
        // two ends, as the oldest may be partly dropped and the newest partly filled: 112,096
        // bytes in all.
        QVERIFY(store.bytesHeld() <= kept * 108 + 2 * chunk);
        for (int i = 0; i < kept; ++i) {
            // Works out which text should be at this place: with 1,000 kept out of 20,000, index 0
            // holds number 19,000. Its parity tells whether the CJK characters were added.
            const int serial = 2 * count - kept + i;
            QCOMPARE(texts[size_t(i)].toString(),
                     serial % 2 ? textOf(serial) : textOf(serial) + QStringLiteral("日本"));
        }
    }

    // Found as QString::indexOf finds with letter case ignored, in each form a text is kept in.
    void textFinderFindsAsQStringDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QList<qsizetype>>("matches");
        QTest::newRow("ASCII, letter case ignored")
            << QStringLiteral("Vesk and VESK and vesk") << QStringLiteral("vEsK")
            << QList<qsizetype>{0, 9, 18};
        // The search goes on at the end of a match, not one character after its start, so "aaaaa"
        // gives 0 and 2 and the last "a" is left over.
        QTest::newRow("matches do not overlap")
            << QStringLiteral("aaaaa") << QStringLiteral("aa") << QList<qsizetype>{0, 2};
        QTest::newRow("needle longer than the text")
            << QStringLiteral("ab") << QStringLiteral("abc") << QList<qsizetype>{};
        // An empty needle matches nowhere, unlike in QString::indexOf(), which finds one at the
        // position it starts from.
        QTest::newRow("empty needle") << QStringLiteral("abc") << QString() << QList<qsizetype>{};
        // A needle outside ASCII can still match pure ASCII text, so such a text may not be ruled
        // out just because of the needle's characters.
        QTest::newRow("Kelvin sign folds to an ASCII k")
            << QStringLiteral("ok OK") << QStringLiteral("\u212a") << QList<qsizetype>{1, 4};
        QTest::newRow("long s folds to an ASCII s")
            << QStringLiteral("Sass") << QStringLiteral("\u017f") << QList<qsizetype>{0, 2, 3};
        QTest::newRow("ASCII needle finds the Kelvin sign")
            << QStringLiteral("5 \u212a") << QStringLiteral("k") << QList<qsizetype>{2};
        // Positions are not byte offsets: ü and ß take two bytes each in UTF-8, so "Köln" begins
        // at byte 12 but at unit 10.
        QTest::newRow("UTF-8, accented capitals")
            << QStringLiteral("Grüße aus Köln, KÖLN") << QStringLiteral("köln")
            << QList<qsizetype>{10, 16};
        QTest::newRow("UTF-16 units counted after a pair")
            << QStringLiteral("😀 ab 😀 AB") << QStringLiteral("ab") << QList<qsizetype>{3, 9};
        // Letter case has to be folded for whole code points. Taken one by one, the halves of
        // these surrogate pairs have no case.
        QTest::newRow("capitals beyond the BMP")
            << QStringLiteral("𐐀 and 𐐨") << QStringLiteral("𐐨") << QList<qsizetype>{0, 7};
        QTest::newRow("final sigma folds to sigma")
            << QStringLiteral("ΣΟΦΟΣ σοφος") << QStringLiteral("σοφοσ") << QList<qsizetype>{0, 6};
        // Folding turns one character into one character. "ß" is therefore not expanded, and the
        // match at 11 is the "SS" of the second word.
        QTest::newRow("sharp s is not ss")
            << QStringLiteral("Straße STRASSE") << QStringLiteral("ss") << QList<qsizetype>{11};
        QTest::newRow("capital sharp s folds to sharp s")
            << QStringLiteral("STRAẞE straße") << QStringLiteral("ß") << QList<qsizetype>{4, 11};
        QTest::newRow("dotted capital I is not i")
            << QStringLiteral("İstanbul istanbul") << QStringLiteral("i") << QList<qsizetype>{9};
        QTest::newRow("CJK, kept as UTF-16") << QStringLiteral("日本語のテキスト 日本")
                                             << QStringLiteral("日本") << QList<qsizetype>{0, 9};
        // The needle is the first half of the pair at 2 and matches inside the character, as a
        // comparison of single units would.
        QTest::newRow("half a surrogate pair")
            << QStringLiteral("a 😀 b") << QString(QChar(0xd83d)) << QList<qsizetype>{2};
        QTest::newRow("Latin-1 from bytes that are no UTF-8")
            << ::displayText("caf\xe9 CAF\xc9") << QStringLiteral("café") << QList<qsizetype>{0, 5};
    }

    void textFinderFindsAsQStringDoes()
    {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QList<qsizetype>, matches);
        CompactTextStore store;
        const TextFinder finder(needle);
        QCOMPARE(finder.matchesIn(store.add(text)), matches);
        // Counting has to agree with the list of matches, including the rows in which nothing is
        // found.
        QCOMPARE(finder.countIn(store.add(text)), matches.size());
    }

    void wrapPoints_data()
    {
        // The positions expected below are written for a bound of 1000 units, so a change of
        // longestWrappedRun means changing them too.
        const QString run = QString(longestWrappedRun, QLatin1Char('x'));
        const QString face = QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("points");
        QTest::newRow("words") << QStringLiteral("a few words") << QList<qsizetype>{};
        QTest::newRow("run at the bound") << run << QList<qsizetype>{};
        // The run has 2002 characters, so it is broken at 1000 and again at 2000, with "xy" left
        // over. The row before has exactly 1000 and needs no break.
        QTest::newRow("run past the bound")
            << run + run + QStringLiteral("xy") << QList<qsizetype>{1000, 2000};
        QTest::newRow("a blank starts a new run")
            << run + QLatin1Char(' ') + run << QList<qsizetype>{};
        // After 999 letters the pair takes units 999 and 1000. A break at 1000 would split it, so
        // the point moves to 1001, just behind it.
        QTest::newRow("surrogate pair kept whole")
            << run.left(longestWrappedRun - 1) + face + QLatin1Char('y') << QList<qsizetype>{1001};
    }

    void wrapPoints()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, points);
        QCOMPARE(::wrapPoints(text), points);
        // The quick check must say yes exactly when there are wrap points, or a caller that relies
        // on it would skip a needed break or look for one in vain.
        QCOMPARE(hasOverlongRun(text), !points.isEmpty());
    }

    void controlBytesAreEscaped_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QByteArray("#chan") << QByteArray("#chan");
        // ESC and BEL become visible text of four characters each, and the printable rest of the
        // sequence stays as it is.
        QTest::newRow("terminal escape")
            << QByteArray("\x1b]0;owned\x07") << QByteArray("\\x1b]0;owned\\x07");
        QTest::newRow("line breaks") << QByteArray("a\rb\nc") << QByteArray("a\\x0db\\x0ac");
        // The literal is split because a hex escape in C++ takes in all the hex digits that
        // follow: unsplit, the 2 would become part of \x9b.
        QTest::newRow("C1 control as a lone byte") << QByteArray("x\x9b"
                                                                 "2J")
                                                   << QByteArray("x\\x9b2J");
        // U+009B is C2 9B in UTF-8. It is written like the lone byte above, as one \x9b, with no
        // trace of the C2.
        QTest::newRow("C1 control in UTF-8") << QByteArray("x\xc2\x9b"
                                                           "2J")
                                             << QByteArray("x\\x9b2J");
        QTest::newRow("utf-8 text kept") << QByteArray("\xc3\xa9") << QByteArray("\xc3\xa9");
    }

    void controlBytesAreEscaped()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, written);
        QCOMPARE(escapeControlBytes(text), written);
    }

    void findLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");

        // Takes the text as UTF-8, so that rows with accented letters can be written as plain
        // literals.
        const auto row = [](const char* name, const char* text, QStringList links) {
            QTest::newRow(name) << QString::fromUtf8(text) << links;
        };
        row("web link in a sentence", "see http://example.org/a?b=c#d now",
            {"http://example.org/a?b=c#d"});
        row("every scheme", "https://a.b irc://h/#c ircs://h:6697 HTTP://UP",
            {"https://a.b", "irc://h/#c", "ircs://h:6697", "HTTP://UP"});
        row("line of a link alone", "http://x", {"http://x"});
        row("sentence punctuation stays out", "go to http://x.org/page. Or http://y.org/!?",
            {"http://x.org/page", "http://y.org/"});
        // A closing quote and the comma after it are both cut off, so more than one trailing
        // character may have to go.
        row("quotes stay out", "\"http://x.org/q\", 'https://y.org/'",
            {"http://x.org/q", "https://y.org/"});
        row("bracket around the link", "(see http://x.org/a)", {"http://x.org/a"});
        row("bracket of the link kept", "http://w.org/Set_(maths)", {"http://w.org/Set_(maths)"});
        // The link contains one opening bracket but is followed by two closing ones. The first
        // closes its own; the second belongs to the text around it.
        row("balanced bracket kept, unbalanced one left", "(http://w.org/S_(m))",
            {"http://w.org/S_(m)"});
        row("angle brackets", "<http://x.org/>", {"http://x.org/"});
        // Here too the literal is split, since the "d" would otherwise be read as a further digit
        // of \x03.
        row("ends at a tab or a control character",
            "http://a\tb http://c\x03"
            "d",
            {"http://a", "http://c"});
        row("non-ASCII in the link", "http://bücher.de/straße x", {"http://bücher.de/straße"});
        row("scheme inside a word is no link", "xhttp://x.org", {});
        row("other schemes are none", "ftp://x.org file:///etc", {});
        // The second one has a dot after the scheme, but that is sentence punctuation. Once it is
        // taken off, nothing remains to link to.
        row("nothing after the scheme", "http:// and https://.", {});
        row("no link", "a line :// with a separator only", {});
        row("empty", "", {});
    }

    void findLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        // The result holds positions, not strings. Cutting the text with them checks start and
        // length together, in UTF-16 units of the QString.
        for (const TextSpan& link : ::findLinks(text))
            found.append(text.mid(link.start, link.length));
        QCOMPARE(found, links);
    }
};

// Nothing here needs a window, so the tests run on a core application and work without a display.
QTEST_GUILESS_MAIN(TextHelpersTest)
#include "tst_texthelpers.moc"
