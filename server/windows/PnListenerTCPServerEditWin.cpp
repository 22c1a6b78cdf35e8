/*
 * Edits the port, key and prefix of a TCP server listener. Each value goes through a setter of its
 * own rather than a settings struct, and the key is written only when its text differs from what
 * Load put in the box.
 */
#include "server/windows/PnListenerTCPServerEditWin.h"

#include <QLineEdit>

TPnListenerTCPServerEditForm::TPnListenerTCPServerEditForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("TCP Server Settings"), parent)
{
    e_port = addNumberEdit(QStringLiteral("Port:"), QStringLiteral("e_port"));
    e_key = addSecretEdit(QStringLiteral("Key:"), QStringLiteral("e_key"));
    e_prefix = addEdit(QStringLiteral("Prefix"), QStringLiteral("e_prefix"));
}

void TPnListenerTCPServerEditForm::Load(TPnListenerTCPServer &listener)
{
    e_port->setText(QString::number(listener.Port()));
    // Remembered so Write can tell an edited key from an untouched one; it must equal the text set
    // on the next line.
    m_loadedKey = listener.Key();
    e_key->setText(m_loadedKey);
    e_prefix->setText(listener.Prefix());
}

QString TPnListenerTCPServerEditForm::CheckFields() const
{
    QString error;
    readInteger(e_port, error);
    return error;
}

void TPnListenerTCPServerEditForm::Write(TPnListenerTCPServer &listener)
{
    QString error;
    listener.setPort(readInteger(e_port, error).value_or(listener.Port()));
    // An untouched box leaves a stored key alone, also one that could not be opened.
    if (e_key->text() != m_loadedKey)
        listener.setKey(e_key->text());
    listener.setPrefix(e_prefix->text());
}
