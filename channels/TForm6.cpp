#include "channels/TForm6.h"

TForm6::TForm6(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Channels"));
}
