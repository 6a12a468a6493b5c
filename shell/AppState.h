#pragma once

#include "settings/SettingsStore.h"
#include "shell/WindowRegistry.h"

class TForm1;
class Tsetup;
class TForm6;

// Process-wide state that every window reaches. The main frame's creation sets it up.
inline int NextServerId = 0;          // id of the next server window; never reused in a run
inline WindowRegistry ServerWindows;  // key: a server window's id in decimal
inline WindowRegistry ChannelWindows; // key: the channel name as the server gave it
inline SettingsStore Settings;

// The application's windows.
inline TForm1* Form1 = nullptr;
inline Tsetup* setup = nullptr;
inline TForm6* Form6 = nullptr;
