#pragma once

#include <QString>

class QUrl;

// Opens a link clicked in a pane through QDesktopServices: an irc link in this Vesk, a web link
// in the desktop's browser. One that nothing opens is said in a box; Qt says it on the console
// only.
void openClickedLink(const QString& link);

// Says in a box that a link clicked was not opened, and why. The box comes once the click has
// been handled, as its event loop may close the window clicked in.
void sayLinkNotOpened(const QString& why);

// Why QUrl refuses a link, in its words: "not a valid link: invalid port or port number out of
// range", without the dump of the link's parts that follows them ("; source was ...; scheme =
// ...").
QString invalidLinkReason(const QUrl& url);
