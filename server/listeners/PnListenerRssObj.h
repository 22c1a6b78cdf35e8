#pragma once
// The RSS listener: reads the feed addresses at start and every few
// minutes, keeps the items of all feeds in address order and shows one at
// a time as "rss.title", "rss.description", "rss.channel" and the channel's
// picture as the canvas "rss.canvas". RSSNEXT and RRSSPREV (so spelt) in
// the data of a key event step through them; UiReady shows the current one.
//
// Threads: the readings (asynchronous requests, one address after the
// other) and the timers run on the main thread; ClientEvent and UiReady
// on connection threads. The item list and the index are kept under the
// settings lock; a reading builds a new list and swaps it in whole.
#include "server/listeners/ListenerHttp.h"
#include "server/listeners/PnListenerBaseObj.h"
#include "server/listeners/PnRssNewsList.h"

#include <QTimer>

struct TPnRssSettings {
    QString Servers;        // one address a line
    int UpdateMinutes = 20; // between two readings of all feeds
    int ShowSeconds = 30;   // each item is shown
};

class TPnListenerRSS final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerRSS";
    static constexpr qint64 kMaxFeedBytes = 16 * 1024 * 1024;

    explicit TPnListenerRSS(TPnListenerMessenger *messenger);
    ~TPnListenerRSS() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data) override;
    void UiReady(const QString &clientId, const QString &ui, int, int, int) override;
    void Start() override;
    void Stop() override;

    TPnRssSettings Settings() const;
    void setSettings(const TPnRssSettings &settings);

    // Reads every address into a new item list; a reading at work is not
    // started again. onDone (tests) runs when the list is in place.
    void FetchFeeds(std::function<void()> onDone = {});
    void NextNews();
    void ShowNews();
    void WriteVariableNames() const;

    std::vector<TRssNewsListData> News() const;
    int NewsIndex() const;
    const QTimer &NewsTimer() const { return *m_newsTimer; }
    const QTimer &FeedTimer() const { return *m_feedTimer; }
    // How long a request may take (TListenerHttp::kRequestDeadlineMs unless
    // a test shortens it).
    void setRequestDeadlineMs(int ms) { m_http->setDeadlineMs(ms); }

private:
    struct Reading;
    enum class Step { Next, Previous };
    void step(Step step);
    void fetchAddress(std::shared_ptr<Reading> reading);
    void readFeed(std::shared_ptr<Reading> reading, const QByteArray &body, const QString &charset);
    void downloadImages(std::shared_ptr<Reading> reading, size_t first);
    void finishReading(const std::shared_ptr<Reading> &reading);

    TPnRssSettings m_settings; // under SettingsLock()
    TRssNewsList m_news;       // under SettingsLock()
    int m_newsIndex = 0;       // under SettingsLock()
    int m_generation = 0;      // main thread
    bool m_reading = false;    // main thread
    bool m_namesPending = false; // main thread: names go out after the first reading
    std::unique_ptr<QTimer> m_feedTimer;
    std::unique_ptr<QTimer> m_newsTimer;
    std::unique_ptr<TListenerHttp> m_http;
};

void registerRssListener();
