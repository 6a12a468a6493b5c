#pragma once

#include <QIcon>

// The small pictures of the toolbar and dialog buttons, drawn here so that they need no image
// files. Each icon has a normal and a disabled look.
namespace Pictures {

QIcon networkRing(); // computers joined in a ring: a new connection
QIcon pencil();      // the setup dialog
QIcon plugIn();      // connect
QIcon plugOut();     // disconnect
QIcon channelList(); // the channels dialog
QIcon join();        // join a channel
QIcon add();         // add an entry
QIcon wasteBin();    // delete an entry
QIcon cancel();      // close a dialog

} // namespace Pictures
