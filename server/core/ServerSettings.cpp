/*
 * Reads the server settings from the ini file and makes new server keys.
 */
#include "server/core/ServerSettings.h"

#include <QRandomGenerator>

#include <array>

TServerSettings readServerSettings(const pn::IniFile &ini)
{
    // This object stays untouched and supplies every fallback, so the default values are written
    // only in the struct.
    const TServerSettings d;
    TServerSettings s;
    const QString tcp = QStringLiteral("TCP");
    const QString server = QStringLiteral("SERVER");
    s.MaxConnections = ini.readInteger(tcp, QStringLiteral("MAXCONNECTIONS"), d.MaxConnections);
    s.Port = ini.readInteger(tcp, QStringLiteral("PORT"), d.Port);
    s.DefaultUi = ini.readString(server, QStringLiteral("DEFAULTUI"), d.DefaultUi);
    s.DebugLog = ini.readBool(server, QStringLiteral("DEBUGLOG"), d.DebugLog);
    s.SysInfo = ini.readBool(server, QStringLiteral("SYSINFO"), d.SysInfo);
    s.BlockKey = ini.readBool(server, QStringLiteral("BLOCKKEY"), d.BlockKey);
    s.ServerKey = ini.readString(server, QStringLiteral("SERVERKEY"), d.ServerKey);
    s.ControllerToKey = ini.readBool(QStringLiteral("CONTROLLER"), QStringLiteral("TOKEY"), d.ControllerToKey);
    s.Autorun = ini.readBool(server, QStringLiteral("AUTORUN"), d.Autorun);
    return s;
}

QString NewServerKey()
{
    std::array<quint32, 4> words{};
    // The operating system's generator is used because a key must not be predictable, as a seeded
    // sequence would be.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString key;
    // Each word is padded to 8 digits: 0x1f becomes 0000001f. Without the padding, small words
    // would make the key shorter than 32 digits.
    for (quint32 w : words)
        key += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return key;
}
