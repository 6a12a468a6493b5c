#pragma once

#include "platform/WindowRegistry.h"

// The open server and channel windows. The main frame's creation sets them up.
inline int NextServerId = 0;          // id of the next server window; never reused in a run
inline WindowRegistry ServerWindows;  // key: a server window's id in decimal
inline WindowRegistry ChannelWindows; // key: the channel name as the server gave it
