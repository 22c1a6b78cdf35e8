/*
 * Picks the edit form for a listener by exact, case-sensitive comparison of its class name.
 */
#include "server/windows/ListenerEditForms.h"
#include "server/windows/PnListenerAudioSettingsWin.h"
#include "server/windows/PnListenerTCPServerEditWin.h"
#include "server/windows/PnListenerUDPServerEditWin.h"
#include "server/windows/PnSystemListnerEditWin.h"

// The caller owns the form through the returned pointer even though parent is its Qt parent, so it
// must be released before the parent is destroyed.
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
    // The Listeners Manager tests for this and then opens nothing on a double click.
    return nullptr;
}
