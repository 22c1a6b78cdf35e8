/*
 * Declares the edit form of the weather listener: text boxes for place and language, a masked key,
 * a refresh time and one box for each day's name.
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerWeatherApiObj.h"

#include <array>

class TPnListenerWeatherApiEditForm final : public TPnListenerEditFormFor<TPnListenerWeatherApi> {
public:
    explicit TPnListenerWeatherApiEditForm(QWidget *parent = nullptr);

    QLineEdit *e_lat = nullptr;
    QLineEdit *e_lon = nullptr;
    QLineEdit *e_language = nullptr;
    QLineEdit *e_api_key = nullptr; // masked
    QLineEdit *e_refresh = nullptr; // minutes
    // Index 0 is Monday; the constructor fills all seven, so Load and Write use them without a
    // null check.
    std::array<QLineEdit *, 7> e_days{}; // e_mon … e_sun

protected:
    void Load(TPnListenerWeatherApi &listener) override;
    QString CheckFields() const override;
    void Write(TPnListenerWeatherApi &listener) override;
};
