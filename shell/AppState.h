#pragma once

#include "connection/WindowLists.h"
#include "settings/Settings.h"

class TForm1;
class Tsetup;
class TForm6;

// The application's windows. The main frame's creation sets them up.
inline TForm1* Form1 = nullptr;
inline Tsetup* setup = nullptr;
inline TForm6* Form6 = nullptr;
