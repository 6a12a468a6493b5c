#pragma once

// The colours in which the core adds lines to a channel window; channels/LineColours.h says how
// they are drawn.
enum class LineColour { Black, Green, Red };
