#include "connection/InboundLines.h"

#include "connection/TForm2.h"

void handleReceivedText(TForm2& window)
{
    window.ReceiveBuffer += window.Sockets1->text();
}
