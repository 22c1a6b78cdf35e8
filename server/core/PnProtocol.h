#pragma once
// The numbers that pass between the server, the panels and the listeners.
// They are wire values shared with the client app and the listeners: never
// renumber them.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "server/core/MessageTypes.h"
#include "server/listeners/PnListenerBaseObj.h"

// Codes handed to the listeners' ClientEvent. 109 is not used.
inline constexpr int CLIENT_KEYDOWN = 100;
inline constexpr int CLIENT_KEYUP = 101;
inline constexpr int CLIENT_MOUSEDOWN = 102;
inline constexpr int CLIENT_MOUSEMOVE = 103;
inline constexpr int CLIENT_MOUSEUP = 104;
inline constexpr int CLIENT_COMMAND = 105;
inline constexpr int CLIENT_VALUE = 106;
inline constexpr int CLIENT_OBJECT_DATA = 107;
inline constexpr int CLIENT_SENSOR = 108;
inline constexpr int CLIENT_KEYPRESS = 110;

// Status passed to the listeners' ClientStatus when a panel logs in.
inline constexpr int STATUS_CONNECTED = 100;

namespace pn {

inline constexpr quint16 kDefaultPanelPort = 5577;
inline constexpr const char *kWelcomeText = "Connected to Panelon Server";
inline constexpr const char *kServerVersionText = PN_VERSION;

// The MSG_CANVAS_UPDATE payload for a listener picture: compact JSON with
// "name", "format" "0" and "data", the base64 of the picture's bytes.
QByteArray canvasUpdatePayload(const QString &name, const QByteArray &pictureBytes);

} // namespace pn
