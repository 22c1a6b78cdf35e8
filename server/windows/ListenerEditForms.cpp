#include "server/windows/ListenerEditForms.h"
#include "server/windows/PnListenerAudioSettingsWin.h"
#include "server/windows/PnListenerDatabaseEditWin.h"
#include "server/windows/PnListenerGalleryEditWin.h"
#include "server/windows/PnListenerRssEditWin.h"
#include "server/windows/PnListenerWeatherApiEditWin.h"
#include "server/windows/PnOpenHwListenerEditWin.h"
#include "server/windows/PnListenerTCPServerEditWin.h"
#include "server/windows/PnListenerUDPServerEditWin.h"
#include "server/windows/PnSystemListnerEditWin.h"

std::unique_ptr<TPnListenerEditFormBase> createListenerEditForm(const QString &className, QWidget *parent)
{
    if (className == QLatin1String("TPnListenerSystem"))
        return std::make_unique<TPnSystemListnerEditForm>(parent);
    if (className == QLatin1String("TPnListenerAudio"))
        return std::make_unique<TPnListenerAudioSettingsForm>(parent);
    if (className == QLatin1String("TPnListenerUDPServer"))
        return std::make_unique<TPnListenerUDPServerEditForm>(parent);
    if (className == QLatin1String("TPnListenerTCPServer"))
        return std::make_unique<TPnListenerTCPServerEditForm>(parent);
    if (className == QLatin1String("TPnListenerOpenHW"))
        return std::make_unique<TPnOpenHwListenerEditForm>(parent);
    if (className == QLatin1String("TPnListenerRSS"))
        return std::make_unique<TPnListenerRssEditForm>(parent);
    if (className == QLatin1String("TPnListenerWeatherApi"))
        return std::make_unique<TPnListenerWeatherApiEditForm>(parent);
    if (className == QLatin1String("TPnListenerGallery"))
        return std::make_unique<TPnListenerGalleryEditForm>(parent);
    if (className == QLatin1String("TPnListenerDatabase"))
        return std::make_unique<TPnListenerDatabaseEditForm>(parent);
    return nullptr;
}
