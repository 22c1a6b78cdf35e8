/*
 * Edits the place, language, key, refresh time and seven day names of a weather listener. All of
 * them travel in one settings struct: Load spreads it over the boxes, and Write changes a fresh
 * copy and gives it back with one setSettings call.
 */
#include "server/windows/PnListenerWeatherApiEditWin.h"

#include <QLineEdit>

TPnListenerWeatherApiEditForm::TPnListenerWeatherApiEditForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("OpenWeatherMap Api Settings"), parent)
{
    e_lat = addEdit(QStringLiteral("Latitude"), QStringLiteral("e_lat"));
    e_lon = addEdit(QStringLiteral("Longitude"), QStringLiteral("e_lon"));
    e_language = addEdit(QStringLiteral("Language"), QStringLiteral("e_language"));
    e_api_key = addSecretEdit(QStringLiteral("Api Key"), QStringLiteral("e_api_key"));
    e_refresh = addNumberEdit(QStringLiteral("Weather Refresh (min)"), QStringLiteral("e_refresh"));
    // Captions and object names run in parallel, Monday at index 0 to Sunday at 6. DayNames is
    // read and written with the same index, so the order of all three must stay alike.
    static const char *const labels[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    static const char *const names[7] = {"e_mon", "e_tue", "e_wed", "e_thu", "e_fri", "e_sat", "e_sun"};
    for (size_t d = 0; d < 7; ++d)
        e_days[d] = addEdit(QString::fromLatin1(labels[d]), QString::fromLatin1(names[d]));
}

void TPnListenerWeatherApiEditForm::Load(TPnListenerWeatherApi &listener)
{
    const TPnWeatherSettings s = listener.Settings();
    e_lat->setText(s.Lat);
    e_lon->setText(s.Lon);
    e_language->setText(s.Language);
    e_api_key->setText(s.Key);
    e_refresh->setText(QString::number(s.Refresh));
    for (size_t d = 0; d < 7; ++d)
        e_days[d]->setText(s.DayNames[d]);
}

QString TPnListenerWeatherApiEditForm::CheckFields() const
{
    QString error;
    // Only the refresh time has to convert; latitude and longitude are kept as text and pass as
    // typed.
    readInteger(e_refresh, error);
    return error;
}

void TPnListenerWeatherApiEditForm::Write(TPnListenerWeatherApi &listener)
{
    TPnWeatherSettings s = listener.Settings();
    QString error;
    s.Lat = e_lat->text();
    s.Lon = e_lon->text();
    s.Language = e_language->text();
    s.Key = e_api_key->text(); // unchanged, a stored one that did not open is kept
    s.Refresh = readInteger(e_refresh, error).value_or(s.Refresh);
    for (size_t d = 0; d < 7; ++d)
        s.DayNames[d] = e_days[d]->text();
    listener.setSettings(s);
}
