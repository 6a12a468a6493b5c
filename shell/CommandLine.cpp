#include "shell/CommandLine.h"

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
        return fail(QStringLiteral("not a valid link (%1)").arg(url.errorString()));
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

StartupRequest parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vesk, a small, fast IRC client."));
    parser.addPositionalArgument(
        QStringLiteral("links"),
        QStringLiteral("Servers to connect to, as irc://host[:port][/channel], "
                       "or ircs:// for TLS."),
        QStringLiteral("[irc[s]://host[:port][/channel]...]"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    StartupRequest request;
    request.helpText = parser.helpText();
    if (!parser.parse(arguments)) {
        request.error = parser.errorText();
        return request;
    }
    request.showHelp = parser.isSet(help);
    request.showVersion = parser.isSet(version);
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
