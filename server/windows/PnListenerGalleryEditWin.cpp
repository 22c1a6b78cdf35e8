/*
 * Edits a gallery listener's folder, rotation time and prefix. Load copies one settings snapshot
 * into the boxes; Write takes a fresh snapshot, replaces these three members and hands the whole
 * struct back in a single setSettings call, so its other members keep their values.
 */
#include "server/windows/PnListenerGalleryEditWin.h"

#include <QLineEdit>

TPnListenerGalleryEditForm::TPnListenerGalleryEditForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("Gallery"), parent)
{
    e_folder = addEdit(QStringLiteral("Gallery Folder"), QStringLiteral("e_folder"));
    e_refresh = addNumberEdit(QStringLiteral("Image Rotation (min)"), QStringLiteral("e_refresh"));
    e_prefix = addEdit(QStringLiteral("Prefix"), QStringLiteral("e_prefix"));
}

void TPnListenerGalleryEditForm::Load(TPnListenerGallery &listener)
{
    const TPnGallerySettings s = listener.Settings();
    e_folder->setText(s.Folder);
    e_refresh->setText(QString::number(s.Refresh));
    e_prefix->setText(s.Prefix);
}

QString TPnListenerGalleryEditForm::CheckFields() const
{
    QString error;
    // The number itself is dropped; only the error text decides whether Save goes on.
    readInteger(e_refresh, error);
    return error;
}

void TPnListenerGalleryEditForm::Write(TPnListenerGallery &listener)
{
    TPnGallerySettings s = listener.Settings();
    QString error;
    s.Folder = e_folder->text();
    s.Refresh = readInteger(e_refresh, error).value_or(s.Refresh);
    s.Prefix = e_prefix->text();
    listener.setSettings(s);
}
