/*
 * Gives the kinds of panel protocol frame the numbers that tell them apart. They are inline
 * constants, so the source files that include them share one definition. Both ends of a connection
 * must agree on a value, so changing one here breaks the exchange with existing devices.
 */
#pragma once
// Message types of the panel protocol frames.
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
