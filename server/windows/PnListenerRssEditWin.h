/*
 * Declares the edit form of the RSS listener, which adds a server list, an update interval in
 * minutes and a show time in seconds to the common listener fields.
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerRssObj.h"

class TPnListenerRssEditForm final : public TPnListenerEditFormFor<TPnListenerRSS> {
public:
    explicit TPnListenerRssEditForm(QWidget *parent = nullptr);

    QPlainTextEdit *mem_servers = nullptr; // one address a line
    QLineEdit *e_update = nullptr;         // minutes
    QLineEdit *e_showtime = nullptr;       // seconds

protected:
    void Load(TPnListenerRSS &listener) override;
    QString CheckFields() const override;
    void Write(TPnListenerRSS &listener) override;
};
