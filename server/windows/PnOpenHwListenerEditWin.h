#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerOpenHwObj.h"

// Name, description and "Enabled" only: the kind has no settings of its own.
class TPnOpenHwListenerEditForm final : public TPnListenerEditFormFor<TPnListenerOpenHW> {
public:
    explicit TPnOpenHwListenerEditForm(QWidget *parent = nullptr)
        : TPnListenerEditFormFor(QStringLiteral("OHW Settings"), parent)
    {
    }

protected:
    void Load(TPnListenerOpenHW &) override {}
    void Write(TPnListenerOpenHW &) override {}
};
