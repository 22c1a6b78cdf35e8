/*
 * Declares the edit form of the gallery listener, which adds a folder, a rotation time in minutes
 * and a prefix to the common listener fields.
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerGalleryObj.h"

class TPnListenerGalleryEditForm final : public TPnListenerEditFormFor<TPnListenerGallery> {
public:
    explicit TPnListenerGalleryEditForm(QWidget *parent = nullptr);

    QLineEdit *e_folder = nullptr;
    QLineEdit *e_refresh = nullptr; // minutes
    QLineEdit *e_prefix = nullptr;

protected:
    void Load(TPnListenerGallery &listener) override;
    QString CheckFields() const override;
    void Write(TPnListenerGallery &listener) override;
};
