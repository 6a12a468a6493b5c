/*
 * Finds links by searching for "://" and looking both ways from it: back for a known scheme,
 * forward to the first blank or control character. Punctuation is then trimmed from the end, and a
 * span is kept only if something still follows the separator.
 */
#include "protocol/Links.h"

namespace {

constexpr QStringView schemes[] = {u"http", u"https", u"irc", u"ircs"};
constexpr QStringView separator = u"://";
constexpr QStringView closingPunctuation = u".,;:!?)'\">";

bool endsLink(QChar c)
{
    return c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// The scheme's letters just before the separator at `at`, or 0 when they name no scheme of a link.
qsizetype schemeLength(QStringView text, qsizetype at)
{
    for (const QStringView scheme : schemes) {
        const qsizetype start = at - scheme.size();
        if (start < 0 || text.mid(start, scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
            continue;
        // "xhttp://" is no link; "(http://" and "<http://" are.
        if (start > 0 && text[start - 1].isLetterOrNumber())
            continue;
        return scheme.size();
    }
    return 0;
}

qsizetype withoutClosingPunctuation(QStringView link)
{
    qsizetype length = link.size();
    while (length > 0 && closingPunctuation.contains(link[length - 1])) {
        if (link[length - 1] == u')') {
            const QStringView kept = link.first(length);
            if (kept.count(u'(') >= kept.count(u')'))
                break; // http://en.wikipedia.org/wiki/Set_(mathematics)
        }
        --length;
    }
    return length;
}

} // namespace

QList<TextSpan> findLinks(QStringView text)
{
    QList<TextSpan> links;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, from)) {
        // Moved on before the scheme is checked, so that an unknown scheme does not find the same
        // separator again.
        from = at + separator.size();
        const qsizetype scheme = schemeLength(text, at);
        if (scheme == 0)
            continue;
        qsizetype end = from;
        while (end < text.size() && !endsLink(text[end]))
            ++end;
        const qsizetype start = at - scheme;
        const qsizetype length = withoutClosingPunctuation(text.mid(start, end - start));
        if (length > scheme + separator.size())
            links.append({start, length});
        from = end;
    }
    return links;
}
