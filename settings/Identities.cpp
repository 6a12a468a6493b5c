/*
 * Lays a host's own identity over the general one, field by field. Every key is built from
 * fieldNames, with a dot and the lower-cased host added for a host's own value. An empty value and
 * a missing entry mean the same: store() removes the entries of empty fields, and remove() is
 * simply a store() of an identity with all fields empty. valueFor() relies on this to fall back to
 * setUpValue(), which falls back to defaultValue().
 */
#include "settings/Identities.h"

#include "settings/Options.h"
#include "settings/Settings.h"

#include <QSet>

#include <algorithm>

namespace Identities {

namespace {

const QString userSection = QStringLiteral("User");

// Indexed by Field, so the order must follow the enum. The words are also key names in the store:
// changing one would leave the values already saved under it unread.
constexpr std::array<const char*, fieldCount> fieldNames{"Nick1", "Nick2", "Nick3", "Username",
                                                         "Email"};

QString hostSetting(const QString& host, Field field)
{
    return fieldName(field) + QLatin1Char('.') + host.toLower();
}

} // namespace

QString fieldName(Field field)
{
    return QString::fromLatin1(fieldNames[size_t(field)]);
}

QString defaultValue(Field field)
{
    return field == Field::Username || field == Field::Email ? QStringLiteral("anon") : QString();
}

bool Identity::isEmpty() const
{
    return std::all_of(values.begin(), values.end(),
                       [](const QString& value) { return value.isEmpty(); });
}

std::optional<Identity> forHost(const QString& host)
{
    Identity identity{host.toLower(), {}};
    for (size_t index = 0; index < fieldCount; ++index)
        identity.values[index] =
            Settings.ReadSetting(Options::section, hostSetting(host, Field(index)), QString());
    if (identity.isEmpty())
        return std::nullopt;
    return identity;
}

QList<Identity> all()
{
    // A host has one entry per field it sets, so "Nick1.chat" and "Email.chat" must count as one
    // host.
    QSet<QString> hosts;
    for (const QString& setting : Settings.settingNames(Options::section)) {
        for (const char* name : fieldNames) {
            const QString prefix = QString::fromLatin1(name) + QLatin1Char('.');
            if (setting.startsWith(prefix))
                hosts.insert(setting.mid(prefix.size()));
        }
    }
    QList<Identity> identities;
    for (const QString& host : hosts) {
        if (std::optional<Identity> identity = forHost(host))
            identities.append(std::move(*identity));
    }
    // QSet iterates in no defined order, so the sort is what makes the result stable.
    std::sort(identities.begin(), identities.end(),
              [](const Identity& a, const Identity& b) { return a.host < b.host; });
    return identities;
}

void store(const Identity& identity)
{
    for (size_t index = 0; index < fieldCount; ++index) {
        const QString setting = hostSetting(identity.host, Field(index));
        if (identity.values[index].isEmpty())
            Settings.removeSetting(Options::section, setting);
        else
            Settings.WriteSetting(Options::section, setting, identity.values[index]);
    }
}

void remove(const QString& host)
{
    store(Identity{host, {}});
}

Value valueFor(const QString& host, Field field)
{
    const QString own = hostSetting(host, field);
    const QString text = Settings.ReadSetting(Options::section, own, QString());
    if (!text.isEmpty())
        return {text, own};
    // With only "Nick1.chat" stored, Nick1 comes from the host and Nick2 from section "User". The
    // plain field name is returned even when the default had to serve.
    return {setUpValue(field), fieldName(field)};
}

QString setUpValue(Field field)
{
    return Settings.ReadSetting(userSection, fieldName(field), defaultValue(field));
}

} // namespace Identities
