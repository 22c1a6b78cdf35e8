/*
 * Edits the one setting of a UDP server listener, its port, which CheckFields tests before Write
 * hands it to the listener.
 */
#include "server/windows/PnListenerUDPServerEditWin.h"

#include <QLineEdit>

// The false turns off the aqua hover of "Save", which is otherwise on by default.
TPnListenerUDPServerEditForm::TPnListenerUDPServerEditForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("UDP Server"), parent, false)
{
    e_port = addNumberEdit(QStringLiteral("Port:"), QStringLiteral("e_port"));
}

void TPnListenerUDPServerEditForm::Load(TPnListenerUDPServer &listener)
{
    e_port->setText(QString::number(listener.Port()));
}

QString TPnListenerUDPServerEditForm::CheckFields() const
{
    QString error;
    readInteger(e_port, error);
    return error;
}

void TPnListenerUDPServerEditForm::Write(TPnListenerUDPServer &listener)
{
    QString error;
    listener.setPort(readInteger(e_port, error).value_or(listener.Port()));
}
