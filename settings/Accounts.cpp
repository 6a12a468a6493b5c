/*
 * Keeps each host's login in a few entries of the shared settings store, with the lower-cased host
 * name at the end of every key, so "Chat" and "chat" reach the same account. The account name
 * entry decides whether an account exists: forHost() gives none when it is empty, and all() finds
 * hosts by that entry's prefix before reading each one through forHost(). The server password mark
 * is a separate entry that store() and remove() leave alone. Nothing is cached here, so each
 * lookup reads the store again.
 */
#include "settings/Accounts.h"

#include "settings/Options.h"
#include "settings/Settings.h"

#include <algorithm>

namespace Accounts {

namespace {

const QString accountPrefix = QStringLiteral("Account.");

QString accountName(const QString& host)
{
    return accountPrefix + host.toLower();
}

QString mechanismSetting(const QString& host)
{
    return QStringLiteral("SaslMechanism.") + host.toLower();
}

QString certificateSetting(const QString& host)
{
    return QStringLiteral("ClientCertificate.") + host.toLower();
}

const QString serverPasswordPrefix = QStringLiteral("ServerPassword.");

QString serverPasswordSetting(const QString& host)
{
    return serverPasswordPrefix + host.toLower();
}

} // namespace

std::optional<Account> forHost(const QString& host)
{
    const QString name = Settings.ReadSetting(Options::section, accountName(host), QString());
    if (name.isEmpty())
        return std::nullopt;
    const Mechanism mechanism =
        mechanismNamed(Settings.ReadSetting(Options::section, mechanismSetting(host), QString()));
    // The certificate is read only for EXTERNAL, so an entry left under PLAIN never reaches the
    // caller.
    return Account{host.toLower(), name, mechanism,
                   mechanism == Mechanism::External
                       ? Settings.ReadSetting(Options::section, certificateSetting(host), QString())
                       : QString()};
}

QList<Account> all()
{
    QList<Account> accounts;
    for (const QString& setting : Settings.settingNames(Options::section)) {
        if (!setting.startsWith(accountPrefix))
            continue;
        // The rest of the key is the host: "Account.chat" gives "chat". An entry whose name is
        // empty gives no account and is skipped.
        if (std::optional<Account> account = forHost(setting.mid(accountPrefix.size())))
            accounts.append(std::move(*account));
    }
    std::sort(accounts.begin(), accounts.end(),
              [](const Account& a, const Account& b) { return a.host < b.host; });
    return accounts;
}

void store(const Account& account)
{
    Settings.WriteSetting(Options::section, accountName(account.host), account.name);
    Settings.WriteSetting(Options::section, mechanismSetting(account.host),
                          mechanismName(account.mechanism));
    // Going from EXTERNAL to PLAIN takes the certificate entry away, so no outdated path stays
    // behind in the store.
    if (account.mechanism == Mechanism::External)
        Settings.WriteSetting(Options::section, certificateSetting(account.host),
                              account.clientCertificate);
    else
        Settings.removeSetting(Options::section, certificateSetting(account.host));
}

void remove(const QString& host)
{
    Settings.removeSetting(Options::section, accountName(host));
    Settings.removeSetting(Options::section, mechanismSetting(host));
    Settings.removeSetting(Options::section, certificateSetting(host));
}

bool hasServerPassword(const QString& host)
{
    return Settings.ReadSetting(Options::section, serverPasswordSetting(host), QString()) ==
           QLatin1String("1");
}

void setServerPassword(const QString& host, bool set)
{
    if (set)
        Settings.WriteSetting(Options::section, serverPasswordSetting(host), QStringLiteral("1"));
    else
        Settings.removeSetting(Options::section, serverPasswordSetting(host));
}

QStringList serverPasswordHosts()
{
    QStringList hosts;
    for (const QString& setting : Settings.settingNames(Options::section)) {
        // The prefix alone is not enough: an entry with a value other than "1" does not count as a
        // mark.
        if (setting.startsWith(serverPasswordPrefix) &&
            hasServerPassword(setting.mid(serverPasswordPrefix.size())))
            hosts.append(setting.mid(serverPasswordPrefix.size()).toLower());
    }
    hosts.sort();
    return hosts;
}

QString mechanismName(Mechanism mechanism)
{
    return mechanism == Mechanism::External ? QStringLiteral("EXTERNAL") : QStringLiteral("PLAIN");
}

Mechanism mechanismNamed(const QString& name)
{
    // A host with an account name but no stored mechanism also ends up with PLAIN here.
    return name.compare(QLatin1String("EXTERNAL"), Qt::CaseInsensitive) == 0 ? Mechanism::External
                                                                             : Mechanism::Plain;
}

} // namespace Accounts
