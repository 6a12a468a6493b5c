#include "shell/CommandLine.h"

#include "platform/LinkClicks.h"

#include <QCommandLineParser>
#include <QUrl>

QString IrcLink::serverText() const
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + port;
}

IrcLink parseIrcLink(const QString& text, QString* error)
{
    const QUrl url(text, QUrl::StrictMode);
    const auto fail = [&](const QString& reason) {
        *error = QStringLiteral("%1: %2").arg(text, reason);
        return IrcLink{};
    };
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
    // "/channel,flags": a name without a channel mark is a "#" channel.
    QString channel = url.path(QUrl::FullyDecoded).mid(1);
    channel = channel.left(channel.indexOf(QLatin1Char(',')));
    if (channel.contains(QLatin1Char('/')) || channel.contains(QLatin1Char(' ')))
        return fail(QStringLiteral("'%1' is not a channel name").arg(channel));
    if (!channel.isEmpty() && !QStringLiteral("#&+!").contains(channel[0]))
        channel.prepend(QLatin1Char('#'));
    if (const QString fragment = url.fragment(QUrl::FullyDecoded);
        !fragment.isEmpty() && channel.isEmpty())
        channel = QLatin1Char('#') + fragment; // irc://host/#channel written unencoded
    link.channel = channel.toUtf8();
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
