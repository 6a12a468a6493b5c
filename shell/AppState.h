#pragma once

#include "connection/WindowLists.h"
#include "settings/Settings.h"

class TForm1;
class Tsetup;

// The application's windows. The main frame's creation sets them up.
inline TForm1* Form1 = nullptr;
inline Tsetup* setup = nullptr;
