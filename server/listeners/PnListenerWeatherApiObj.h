#pragma once
// The weather listener: asks a forecast web service (base URL a setting,
// path /data/2.5/forecast) for the coming days, keeps the entry of each
// day whose local time lies between 11:00 and 13:00, and publishes it as
// "weather.day<N>.date/.name/.description/.icon/.temp/.wind/.direction";
// each ".icon" also goes out as a canvas: the icon's picture from the
// images folder's "weather" sub-folder.
//
// Threads: requests run asynchronously on the main thread, which also runs
// Start, Stop and the timer. UiReady publishes from connection threads;
// the values list is kept under the settings lock and walked on a copy.
#include "server/listeners/ListenerHttp.h"
#include "server/listeners/ListenerSecret.h"
#include "server/listeners/PnListenerBaseObj.h"
#include "common/NameValueList.h"

#include <QTimer>
#include <array>

struct TPnWeatherSettings {
    int Refresh = 60; // minutes
    QString Lat;
    QString Lon;
    QString Language;
    QString Key; // the service's "appid"
    std::array<QString, 7> DayNames = {QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                                       QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
                                       QStringLiteral("Friday"),   QStringLiteral("Saturday"),
                                       QStringLiteral("Sunday")};
    QString Url = QStringLiteral("https://api.openweathermap.org");
};

class TPnListenerWeatherApi final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerWeatherApi";
    static constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

    explicit TPnListenerWeatherApi(TPnListenerMessenger *messenger);
    ~TPnListenerWeatherApi() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &, int, const QString &, const QString &, const QString &,
                     const QString &) override {}
    void UiReady(const QString &clientId, const QString &ui, int, int, int) override;
    void Start() override;
    void Stop() override;

    TPnWeatherSettings Settings() const;
    void setSettings(const TPnWeatherSettings &settings);

    // Timer: a request, then publication of the values once it is read.
    void UpdateForecast();
    // Reads one reply into the values list; sets Error and clears Running
    // when it isn't a forecast.
    void ParseForecast(const QByteArray &reply);
    void PublishValues() const;
    QString DayName(int weekday) const; // 0 = Monday
    QStringList Values() const;         // name=value lines, in order
    QUrl RequestUrl() const;
    const QTimer &Timer() const { return *m_timer; }
    // How long a request may take (TListenerHttp::kRequestDeadlineMs unless
    // a test shortens it).
    void setRequestDeadlineMs(int ms) { m_http->setDeadlineMs(ms); }

private:
    enum class Then { WriteNames, Publish };
    void fetchForecast(Then then);

    TPnWeatherSettings m_settings; // under SettingsLock(), key aside
    TListenerSecret m_key;         // under SettingsLock()
    pn::NameValueList m_values;    // under SettingsLock(); never cleared
    QString m_iconFolder;          // under SettingsLock()
    int m_generation = 0;          // main thread: replies of an earlier run are dropped
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<TListenerHttp> m_http;
};

void registerWeatherListener();
