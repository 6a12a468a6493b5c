#include "connection/Attention.h"

#include "platform/DesktopNotifications.h"

#include <QApplication>

AttentionRequests& attentionRequests()
{
    static AttentionRequests requests{[](QWidget* frame) { QApplication::alert(frame); },
                                      &sendDesktopNotification};
    return requests;
}
