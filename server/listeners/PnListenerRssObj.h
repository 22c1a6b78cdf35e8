#pragma once
// The RSS listener: reads the feed addresses at start and every few
// minutes, keeps the items of all feeds in address order and shows one at
// a time as "rss.title", "rss.description", "rss.channel" and the channel's
// picture as the canvas "rss.canvas". RSSNEXT and RRSSPREV (so spelt) in
// the data of a key event step through them; UiReady shows the current one.
//
// Threads: the readings (asynchronous requests, one address after the
// other) and the timers run on the main thread; what grows with a feed
// (reading a reply, its debug copy, putting the items together, letting an
// old list go) runs on a thread of the listener's own, so no feed, however
// large, holds up the main thread. ClientEvent and UiReady run on
// connection threads. The item list and the index are kept under the
// settings lock; a reading builds a new list and swaps it in whole.
//
// A reading that meets a failing address marks the listener (Error() with
// the reason) while it goes on; the next reading without one clears it.
//
// Channel pictures go to the cache folder, which stays bounded: pictures no
// RSS listener's items hold any more are removed after each reading, and
// past a number of files or bytes no more are saved.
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

    // The bound of the cache folder's pictures (all RSS listeners' together).
    struct CacheLimits {
        int files = 64;
        qint64 bytes = 64 * 1024 * 1024;
    };
    static CacheLimits PictureCacheLimits();
    static void SetPictureCacheLimits(const CacheLimits &limits); // tests

    // What one reply holds for the items.
    struct ParsedFeed;

private:
    struct Reading;
    class FeedWorker;
    enum class Step { Next, Previous };
    void step(Step step);
    void fetchAddress(std::shared_ptr<Reading> reading);
    void feedRead(std::shared_ptr<Reading> reading, ParsedFeed feed);
    void downloadImages(std::shared_ptr<Reading> reading, size_t first);
    void finishReading(const std::shared_ptr<Reading> &reading);
    void dropReading(); // a reading at work is let go

    TPnRssSettings m_settings; // under SettingsLock()
    TRssNewsList m_news;       // under SettingsLock()
    int m_newsIndex = 0;       // under SettingsLock()
    int m_generation = 0;      // main thread
    bool m_reading = false;    // main thread
    bool m_namesPending = false; // main thread: names go out after the first reading
    QStringList m_pictures;      // main thread: the cache files m_news holds
    std::unique_ptr<QTimer> m_feedTimer;
    std::unique_ptr<QTimer> m_newsTimer;
    std::unique_ptr<TListenerHttp> m_http;
    std::unique_ptr<FeedWorker> m_worker;
};

void registerRssListener();
