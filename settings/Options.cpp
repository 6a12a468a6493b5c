/*
 * Serves option values from a cache that is filled at the first value() call and replaced as a
 * whole by reload(). Both store() overloads write first and then reload, so the cache holds what
 * the store gives back after the range check, and changed() is emitted once per call however many
 * options were written.
 */
#include "settings/Options.h"

#include "platform/Errors.h"
#include "settings/Settings.h"

#include <optional>

namespace Options {

namespace {

std::optional<std::array<int, definitions.size()>>& cache()
{
    static std::optional<std::array<int, definitions.size()>> values;
    return values;
}

int readStored(const Definition& option)
{
    bool isNumber = false;
    int stored = 0;
    try {
        stored = Settings.ReadSetting(section, QString::fromLatin1(option.name), QString())
                     .toInt(&isNumber);
    } catch (const SettingsError&) {
        // A hand-edited value of the wrong kind: the default serves.
    }
    // Out of range means the default, not the nearest limit: 5 for LagSeconds reads as 120, not
    // 10.
    if (!isNumber || stored < option.minimum || stored > option.maximum)
        return option.defaultValue;
    return stored;
}

void write(const Definition& option, int value)
{
    Settings.WriteSetting(section, QString::fromLatin1(option.name), QString::number(value));
}

} // namespace

const Definition& definition(Id id)
{
    return definitions[size_t(id)];
}

bool isYesOrNo(const Definition& option)
{
    return option.minimum == 0 && option.maximum == 1;
}

void reload()
{
    std::array<int, definitions.size()> values{};
    for (const Definition& option : definitions)
        values[size_t(option.id)] = readStored(option);
    // The cache must be set before the signal: a slot that calls value() then gets the new values,
    // and does not start another reload during the first one.
    cache() = values;
    emit notifier().changed();
}

int value(Id id)
{
    if (!cache())
        reload();
    return (*cache())[size_t(id)];
}

void store(const std::array<int, definitions.size()>& values)
{
    for (const Definition& option : definitions)
        write(option, values[size_t(option.id)]);
    reload();
}

void store(std::initializer_list<Setting> settings)
{
    for (const Setting& setting : settings)
        write(definition(setting.id), setting.value);
    reload();
}

Notifier& notifier()
{
    static Notifier instance;
    return instance;
}

} // namespace Options
