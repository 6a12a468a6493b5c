#include "settings/Tsetup.h"

Tsetup::Tsetup(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("setup"));
    setWindowTitle(QStringLiteral("setup"));
}
