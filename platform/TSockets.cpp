#include "platform/TSockets.h"

TSockets::TSockets(QObject* parent)
    : QObject(parent)
{
}

TSockets::~TSockets() = default;

void TSockets::SConnect() {}
void TSockets::Disconnect() {}
void TSockets::setText(const QByteArray&) {}
QByteArray TSockets::text()
{
    return {};
}
bool TSockets::isOpen() const
{
    return false;
}
