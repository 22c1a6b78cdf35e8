#pragma once
// The server's settings from setup.ini, with their defaults.
#include "server/core/IniFile.h"

#include <QString>

struct TServerSettings {
    int MaxConnections = 40;                     // TCP/MAXCONNECTIONS; 0 or less: no limit
    int Port = 5577;                             // TCP/PORT; used at the next activation
    QString DefaultUi = QStringLiteral("default.pnu"); // SERVER/DEFAULTUI
    bool DebugLog = true;                        // SERVER/DEBUGLOG
    bool SysInfo = true;                         // SERVER/SYSINFO; kept for the settings dialog
    bool BlockKey = false;                       // SERVER/BLOCKKEY: client key events are not typed
    QString ServerKey;                           // SERVER/SERVERKEY: a secret, never logged
    bool ControllerToKey = false;                // CONTROLLER/TOKEY
    bool Autorun = false;                        // SERVER/AUTORUN; read by the settings dialog only
};

// Every key of the file over the defaults; a missing or unreadable value
// gives the key's default.
TServerSettings readServerSettings(const pn::IniFile &ini);

// A new random server key: 128 bits from the system's random source, as 32
// lower-case hexadecimal digits (easy to type on a device, nothing to quote
// in setup.ini).
QString NewServerKey();
