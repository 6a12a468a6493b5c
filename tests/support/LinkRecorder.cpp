/*
 * Makes the recorder Qt's handler for the listed schemes, calling its slot "open" by name, and
 * takes it out again at the end.
 */
#include "LinkRecorder.h"

namespace {

const QStringList schemes = {"http", "https", "irc", "ircs"};

} // namespace

LinkRecorder::LinkRecorder()
{
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

LinkRecorder::~LinkRecorder()
{
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}
