#pragma once

#include "settings/SettingsStore.h"

// The application's settings store, which every window reads. The main frame's creation sets it
// up.
inline SettingsStore Settings;
