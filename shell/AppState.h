#pragma once

#include "connection/WindowLists.h"
#include "settings/Settings.h"

#include <functional>

class TForm1;
class Tsetup;

// The application's windows. The main frame's creation sets them up.
inline TForm1* Form1 = nullptr;
// The setup dialog, made the first time it is shown by makeSetup (most runs never show it).
inline Tsetup* setup = nullptr;
inline std::function<Tsetup*()> makeSetup;
