// Reads arbitrary bytes as setup.ini, takes the server's settings from it
// and changes one key the way the settings dialog does.
#include "FuzzFiles.h"

#include "server/core/IniFile.h"
#include "server/core/ServerSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = pnfuzz::writeInput("setup.ini", data, size);
    auto loaded = pn::IniFile::load(path);
    if (!loaded)
        return 0;
    pn::IniFile ini = loaded.value();
    (void)readServerSettings(ini);
    ini.writeBool(QStringLiteral("SERVER"), QStringLiteral("DEBUGLOG"), true);
    ini.writeString(QStringLiteral("TCP"), QStringLiteral("PORT"), QStringLiteral("5577"));
    (void)ini.text();
    return 0;
}
