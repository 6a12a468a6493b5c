#pragma once

class QWidget;

// F6 goes from anywhere in a window to the pane of its lines, and from the pane back to its input
// line, so that the history can be read with the caret and typing taken up again without a mouse.
void addPaneFocusKey(QWidget* window, QWidget* pane, QWidget* input);
