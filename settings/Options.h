#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <initializer_list>

// The client's own options, kept in section "Options" of the settings store and edited on the
// setup dialog's "&Options" page. Reading them is cheap: the values are read from the store once
// and again whenever the setup dialog saves them.
namespace Options {

enum class Id {
    Reconnect,
    LagSeconds,
    StrictTransport,
    Capabilities,
    ScrollbackLines,
    Timestamps,
    LogChannels,
    ShowOwnMessages,
    Notifications,
    ReadAloud,
    Count, // the number of options, not one of them
};

struct Definition {
    Id id;
    const char* name;  // value name in the store and object name of its control
    const char* label; // text on the options page
    int defaultValue;
    int minimum; // both 0 and 1 for a yes-or-no option
    int maximum;
};

// In the order of Id: definitions[size_t(id)] is the definition of id.
inline constexpr std::array<Definition, size_t(Id::Count)> definitions{{
    {Id::Reconnect, "Reconnect", "Reconnect when a connection is lost", 0, 0, 1},
    {Id::LagSeconds, "LagSeconds", "Seconds of silence before the connection is checked", 120, 10,
     3600},
    {Id::StrictTransport, "StrictTransport", "Ask servers for a secure connection policy", 1, 0, 1},
    {Id::Capabilities, "Capabilities", "Ask for IRCv3 capabilities", 1, 0, 1},
    {Id::ScrollbackLines, "ScrollbackLines", "Lines kept in each window", 10000, 100, 1000000},
    {Id::Timestamps, "Timestamps", "Show the time in front of every line", 0, 0, 1},
    {Id::LogChannels, "LogChannels", "Keep a log file of every channel and conversation", 0, 0, 1},
    {Id::ShowOwnMessages, "ShowOwnMessages", "Show my own messages", 0, 0, 1},
    {Id::Notifications, "Notifications", "Show desktop notifications", 1, 0, 1},
    {Id::ReadAloud, "ReadAloud", "Read new lines aloud", 0, 0, 1},
}};

// One definition too many does not compile; one missing leaves an empty one at the end.
static_assert(
    [] {
        for (size_t i = 0; i < definitions.size(); ++i) {
            if (definitions[i].id != Id(i))
                return false;
        }
        return true;
    }(),
    "every option's definition, in the order of Id");

inline const QString section = QStringLiteral("Options");

const Definition& definition(Id id);
bool isYesOrNo(const Definition& option);

// The current value; a stored value that is not a number in range reads as the default.
int value(Id id);
inline bool enabled(Id id)
{
    return value(id) != 0;
}

// Stores the values (in the order of the definitions) and tells everyone who follows them.
void store(const std::array<int, definitions.size()>& values);

struct Setting {
    Id id;
    int value;
};

// Stores the values given, as in store({{Id::Timestamps, 1}}), keeps the others as they are and
// tells everyone who follows them.
void store(std::initializer_list<Setting> settings);

// Rereads the store, as after another process changed it.
void reload();

// Emits changed() after every store() and reload().
class Notifier : public QObject {
    Q_OBJECT

signals:
    void changed();
};
Notifier& notifier();

} // namespace Options
