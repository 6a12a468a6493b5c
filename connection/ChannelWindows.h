#pragma once

#include "protocol/Connection.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// A server window's connection as its channel windows use it. They know it only by its id and
// look it up again each time.
class ServerConnection : public Connection {
public:
    // "Connected" is shown: a line typed now can be sent.
    virtual bool connectionFlagSet() const = 0;
    // The host the connection is made to.
    virtual QString hostName() const = 0;
    // The file that keeps the log of the channel, or of the conversation with the nickname.
    virtual QString logFileName(const QByteArray& name) const = 0;
};

// The connection of the server window with that id; none once that window has been closed.
ServerConnection* serverConnection(int serverId);

// A channel window as its server window sees it. The main frame makes them; this folder knows
// them only by this.
class ChannelWindow : public ChannelView {
public:
    using ChannelView::ChannelView;

    virtual QWidget* asWidget() = 0;
    virtual int serverId() const = 0;           // of the server window the channel belongs to
    virtual QByteArray channelName() const = 0; // as the server gave it
    // Closes the window for good, sending nothing; from then on its channel lists no one.
    virtual void destroy() = 0;
};

// Makes a channel window of the server window with that id, to hold the channel, and shows it in
// front; the users of the connection and the mode characters the server may put in front of a
// nickname come with it. The main frame sets it.
using ChannelWindowFactory = std::function<ChannelWindow*(
    const QByteArray& channel, int serverId, const std::shared_ptr<UserDirectory>& users,
    const QByteArray& nicknamePrefixes)>;
inline ChannelWindowFactory makeChannelWindow;

// Opens the favourite-channels dialog of the server window, joining on its connection. The main
// frame sets it.
inline std::function<void(QWidget& server, ServerConnection& connection)> openChannelsDialog;
