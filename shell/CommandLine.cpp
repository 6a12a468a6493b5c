#include "shell/CommandLine.h"

#include "platform/LinkClicks.h"

#include <QCommandLineParser>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

QString IrcLink::serverText() const
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + port;
}

QByteArray IrcLink::joinParameters() const
{
    QByteArray parameters = channels.join(',');
    if (!parameters.isEmpty() && !key.isEmpty())
        parameters += ' ' + key;
    return parameters;
}

namespace {

// The words that may follow a link's target after a comma. "isnick" makes the target a
// nickname; Vesk acts on none of the others: a key comes with "?key=", and a server that wants
// a password says so itself.
const QStringList linkFlags = {
    QStringLiteral("isnick"),    QStringLiteral("ischannel"), QStringLiteral("isserver"),
    QStringLiteral("isnetwork"), QStringLiteral("needkey"),   QStringLiteral("needpass"),
};

bool isControlCharacter(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// A link as a message shows it: its control characters encoded, so that none reaches a
// terminal as it is.
QString shownLink(const QString& text)
{
    QString shown;
    for (const QChar c : text)
        shown += isControlCharacter(c) ? QString::fromLatin1(QUrl::toPercentEncoding(c)) : c;
    return shown;
}

} // namespace

IrcLink parseIrcLink(const QString& text, QString* error)
{
    const auto fail = [&](const QString& reason) {
        *error = QStringLiteral("%1: %2").arg(shownLink(text), reason);
        return IrcLink{};
    };
    // Written as it is, or encoded; what is not a valid encoding the link's own reading refuses.
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    if (std::any_of(text.begin(), text.end(), isControlCharacter) ||
        std::any_of(decoded.begin(), decoded.end(), isControlCharacter))
        return fail(QStringLiteral("holds a control character"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return fail(invalidLinkReason(url));
    const bool secure = url.scheme() == QLatin1String("ircs");
    if (url.scheme() != QLatin1String("irc") && !secure)
        return fail(QStringLiteral("not an irc:// or ircs:// link"));
    if (url.host().isEmpty())
        return fail(QStringLiteral("the link names no server"));

    IrcLink link;
    link.host = url.host();
    link.port = secure ? QLatin1Char('+') + QString::number(url.port(6697))
                       : QString::number(url.port(6667));

    // "/target,flags?key=KEY"; or, written with the "#" unencoded ("irc://h/#vesk"), all that
    // follows the "#", a "?" and what it asks for included.
    QString target = url.path(QUrl::FullyDecoded).mid(1);
    QStringList asked{url.query(QUrl::FullyEncoded)};
    if (const QString fragment = url.fragment(QUrl::FullyEncoded);
        target.isEmpty() && !fragment.isEmpty()) {
        const qsizetype question = fragment.indexOf(QLatin1Char('?'));
        const QString name = QUrl::fromPercentEncoding(fragment.left(question).toUtf8());
        target = name.isEmpty() ? name : QLatin1Char('#') + name;
        if (question >= 0)
            asked.append(fragment.mid(question + 1));
    }

    // Names and flags, each after a comma, encoded or not. A name without a channel mark is a
    // "#" channel when it comes first, and nothing Vesk joins after that: "irc://h/#a,0" must
    // not join "0", which leaves every channel.
    const QStringList items = target.split(QLatin1Char(','));
    bool targetIsNickname = false;
    for (qsizetype index = 0; index < items.size(); ++index) {
        QString item = items[index];
        if (index > 0 && linkFlags.contains(item, Qt::CaseInsensitive)) {
            if (item.compare(QLatin1String("isnick"), Qt::CaseInsensitive) == 0)
                targetIsNickname = true;
            continue;
        }
        if (item.isEmpty())
            continue;
        if (item.contains(QLatin1Char('/')) || item.contains(QLatin1Char(' ')))
            return fail(QStringLiteral("'%1' is not a channel name").arg(item));
        if (!QStringLiteral("#&+!").contains(item[0])) {
            if (index > 0)
                return fail(QStringLiteral("'%1' is neither a channel name nor a flag").arg(item));
            item.prepend(QLatin1Char('#'));
        }
        link.channels.append(item.toUtf8());
    }
    // Vesk opens no window for a conversation with a nickname, and joins no channel of its name.
    if (targetIsNickname && !items[0].isEmpty())
        link.channels.removeFirst();

    const QStringList keys = QUrlQuery(asked.join(QLatin1Char('&')))
                                 .allQueryItemValues(QStringLiteral("key"), QUrl::FullyDecoded);
    if (keys.size() > 1)
        return fail(QStringLiteral("the link gives more than one key"));
    const QString key = keys.value(0);
    if (key.contains(QLatin1Char(' ')) || key.contains(QLatin1Char(',')))
        return fail(QStringLiteral("the key holds a blank or a comma"));
    link.key = key.toUtf8();
    return link;
}

namespace {

enum class Takes { Nothing, NextArgument, NextOrJoined };

// The options that QApplication and the platform plugins take out of the arguments, each with
// one dash or two; "NextOrJoined" ones also take "-style=Fusion".
struct QtOption {
    const char* name;
    Takes takes;
};

constexpr QtOption qtOptions[] = {
    {"platform", Takes::NextArgument},
    {"platformpluginpath", Takes::NextArgument},
    {"platformtheme", Takes::NextArgument},
    {"plugin", Takes::NextArgument},
    {"qwindowgeometry", Takes::NextArgument},
    {"qwindowicon", Takes::NextArgument},
    {"qwindowtitle", Takes::NextArgument},
    {"reverse", Takes::Nothing},
    {"session", Takes::NextArgument},
    {"style", Takes::NextOrJoined},
    {"stylesheet", Takes::NextOrJoined},
    {"testability", Takes::Nothing},
    {"widgetcount", Takes::Nothing},
    {"qmljsdebugger", Takes::NextOrJoined},
    // The X11 platform's own.
    {"display", Takes::NextArgument},
    {"geometry", Takes::NextArgument},
    {"icon", Takes::NextArgument},
    {"title", Takes::NextArgument},
    {"name", Takes::NextArgument},
    {"visual", Takes::NextArgument},
    {"nograb", Takes::Nothing},
    {"dograb", Takes::Nothing},
};

const QtOption* findQtOption(QStringView name)
{
    for (const QtOption& option : qtOptions)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

// Takes Qt's options and their values out of the arguments, or says in error why it cannot.
QStringList withoutQtOptions(const QStringList& arguments, QHash<QString, QString>& taken,
                             QString& error)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QStringView name = argument;
        if (i == 0 || !name.startsWith(QLatin1Char('-')) || name == QLatin1String("--")) {
            rest.append(argument);
            continue;
        }
        name = name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const QtOption* option = findQtOption(equals < 0 ? name : name.left(equals));
        if (!option) {
            rest.append(argument);
            continue;
        }
        if (equals >= 0 && option->takes != Takes::NextOrJoined) {
            error = QStringLiteral("-%1 takes its value as the next argument, not after '='")
                        .arg(QLatin1String(option->name));
            return {};
        }
        const QString key = QString::fromLatin1(option->name);
        if (equals >= 0) {
            taken.insert(key, name.mid(equals + 1).toString());
        } else if (option->takes == Takes::Nothing) {
            taken.insert(key, QString());
        } else if (i + 1 < arguments.size()) {
            taken.insert(key, arguments[++i]);
        } else {
            error = QStringLiteral("%1 needs a value").arg(argument);
            return {};
        }
    }
    return rest;
}

QString qtOptionsHelp()
{
    QString text = QStringLiteral("\nQt's options, taken by the application object:\n");
    for (const QtOption& option : qtOptions)
        text += QStringLiteral("  -%1%2\n")
                    .arg(QLatin1String(option.name),
                         option.takes == Takes::Nothing ? QString() : QStringLiteral(" <value>"));
    return text;
}

} // namespace

bool StartupRequest::displayReachable() const
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    const QString platform = qtOptions.contains(QStringLiteral("platform"))
                                 ? qtOptions.value(QStringLiteral("platform"))
                                 : qEnvironmentVariable("QT_QPA_PLATFORM");
    // Platforms other than the desktops' (offscreen, vnc, ...) bring their own screen.
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) &&
        !platform.startsWith(QLatin1String("wayland")))
        return true;
    return qtOptions.contains(QStringLiteral("display")) ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

StartupRequest parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vesk, a small, fast IRC client.\nQt's own options (-platform, -style, "
                       "-display, ...) are taken too; --help-all lists them."));
    // "-frobnicate" is one unknown option, not eleven.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addPositionalArgument(
        QStringLiteral("links"),
        QStringLiteral("Servers to connect to, as irc://host[:port][/channel], "
                       "or ircs:// for TLS."),
        QStringLiteral("[irc[s]://host[:port][/channel]...]"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    StartupRequest request;
    // The parser names the program after the application object's first argument, which does
    // not exist yet.
    request.helpText = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    request.helpText.replace(0, request.helpText.indexOf(QLatin1Char(' '), usage.size()),
                             usage + QStringLiteral("vesk"));
    const QStringList ours = withoutQtOptions(arguments, request.qtOptions, request.error);
    if (!request.error.isEmpty())
        return request;
    if (!parser.parse(ours)) {
        request.error = parser.errorText();
        return request;
    }
    request.showVersion = parser.isSet(version);
    request.showHelp = parser.isSet(help) || parser.isSet(QStringLiteral("help-all"));
    if (parser.isSet(QStringLiteral("help-all")))
        request.helpText += qtOptionsHelp();
    for (const QString& argument : parser.positionalArguments()) {
        QString error;
        const IrcLink link = parseIrcLink(argument, &error);
        if (link.host.isEmpty()) {
            request.error = error;
            return request;
        }
        request.links.append(link);
        request.linkTexts.append(argument);
    }
    return request;
}
