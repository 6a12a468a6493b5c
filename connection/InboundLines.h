#pragma once

class TForm2;

// Reads what the server window's connection has received and handles every complete line.
void handleReceivedText(TForm2& window);
