#pragma once
// The numbers that pass between the server, the panels and the listeners.
// They are wire values shared with the client app: never renumber them.

#include <QtGlobal>

// Message types of a frame (both directions; see PnFrameCodec.h).
inline constexpr int MSG_GETUI = 3;
inline constexpr int MSG_UI_LIST = 4;
inline constexpr int MSG_COMMAND = 5;
inline constexpr int MSG_VARIABLES = 7;
inline constexpr int MSG_UI_FILE = 10;
inline constexpr int MSG_UI_READY = 11;
inline constexpr int MSG_PLUGIN_TEXT = 12;
inline constexpr int MSG_OBJECT_DATA = 13;
inline constexpr int MSG_CANVAS_UPDATE = 14;
inline constexpr int MSG_UI_EXIT = 15;
inline constexpr int MSG_SHUTDOWN = 50;
inline constexpr int MSG_EVENT = 100;
inline constexpr int MSG_LOGIN_OK = 201;
inline constexpr int MSG_KEY_REQUIRED = 203;
inline constexpr int MSG_LOGIN_REQUEST = 204;
inline constexpr int MSG_LOGIN = 205;
inline constexpr int MSG_LOGIN_KEY = 206;
inline constexpr int MSG_WELCOME = 310;
inline constexpr int MSG_SERVER_VERSION = 311;
inline constexpr int MSG_WRONG_KEY = 312;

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

// Events the listeners raise towards the server.
inline constexpr int EVENT_SET_VARIABLE = 700;
inline constexpr int EVENT_SEND_COMMAND = 701;
inline constexpr int EVENT_CANVAS = 705;

namespace pn {

inline constexpr quint16 kDefaultPanelPort = 5577;
inline constexpr const char *kWelcomeText = "Connected to Panelon Server";
inline constexpr const char *kServerVersionText = "1.1.5";

} // namespace pn
