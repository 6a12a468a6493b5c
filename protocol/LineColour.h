#pragma once

// The colours in which the core adds lines to a channel window; channels/LineColours.h says how
// they are drawn.
// Highlight is the colour of a line that names the user or is meant for the user alone.
enum class LineColour { Black, Red, Highlight };
