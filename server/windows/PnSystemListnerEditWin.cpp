/*
 * Edits the two permissions of the system listener, running a file and opening a web link. A check
 * box has no text to convert, so the base's CheckFields, which reports no error, is left in place.
 */
#include "server/windows/PnSystemListnerEditWin.h"

#include <QCheckBox>

TPnSystemListnerEditForm::TPnSystemListnerEditForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("System Listener"), parent)
{
    cb_allow_exec = addCheckBox(QStringLiteral("Run file"), QStringLiteral("cb_allow_exec"));
    cb_web_link = addCheckBox(QStringLiteral("Open web link"), QStringLiteral("cb_web_link"));
}

void TPnSystemListnerEditForm::Load(TPnListenerSystem &listener)
{
    cb_allow_exec->setChecked(listener.AllowExec());
    cb_web_link->setChecked(listener.AllowWebLink());
}

void TPnSystemListnerEditForm::Write(TPnListenerSystem &listener)
{
    listener.setAllowExec(cb_allow_exec->isChecked());
    listener.setAllowWebLink(cb_web_link->isChecked());
}
