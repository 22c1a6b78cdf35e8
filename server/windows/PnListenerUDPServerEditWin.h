/*
 * Declares the edit form of the UDP server listener, which adds a single port box to the common
 * listener fields.
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerUDPServerObj.h"

class TPnListenerUDPServerEditForm final : public TPnListenerEditFormFor<TPnListenerUDPServer> {
public:
    explicit TPnListenerUDPServerEditForm(QWidget *parent = nullptr);

    QLineEdit *e_port = nullptr;

protected:
    void Load(TPnListenerUDPServer &listener) override;
    QString CheckFields() const override;
    void Write(TPnListenerUDPServer &listener) override;
};
