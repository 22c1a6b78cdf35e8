/*
 * Declares the edit form of the system listener, which adds two permission check boxes to the
 * common listener fields.
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListnerSystemObj.h"

class TPnSystemListnerEditForm final : public TPnListenerEditFormFor<TPnListenerSystem> {
public:
    explicit TPnSystemListnerEditForm(QWidget *parent = nullptr);

    QCheckBox *cb_allow_exec = nullptr;
    QCheckBox *cb_web_link = nullptr;

protected:
    void Load(TPnListenerSystem &listener) override;
    void Write(TPnListenerSystem &listener) override;
};
