#include "server/windows/ListenerEditForms.h"
#include "server/windows/PnSystemListnerEditWin.h"

std::unique_ptr<TPnListenerEditFormBase> createListenerEditForm(const QString &className, QWidget *parent)
{
    if (className == QLatin1String("TPnListenerSystem"))
        return std::make_unique<TPnSystemListnerEditForm>(parent);
    return nullptr;
}
