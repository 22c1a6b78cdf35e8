/*
 * Declares the edit form of the TCP server listener: port, masked key and prefix, plus the key as
 * loaded, which Write compares with the box.
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerTCPServerObj.h"

class TPnListenerTCPServerEditForm final : public TPnListenerEditFormFor<TPnListenerTCPServer> {
public:
    explicit TPnListenerTCPServerEditForm(QWidget *parent = nullptr);

    QLineEdit *e_port = nullptr;
    QLineEdit *e_key = nullptr; // masked
    QLineEdit *e_prefix = nullptr;

protected:
    void Load(TPnListenerTCPServer &listener) override;
    QString CheckFields() const override;
    void Write(TPnListenerTCPServer &listener) override;

private:
    QString m_loadedKey;
};
