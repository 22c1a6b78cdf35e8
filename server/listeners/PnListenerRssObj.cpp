#include "server/listeners/PnListenerRssObj.h"
#include "common/ThreadHandOff.h"
#include "server/core/PnProtocol.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 kMaxImageBytes = pn::listeners::kMaxPictureBytes;
constexpr int kMaxXmlDepth = 256;
constexpr qsizetype kXmlPieceBytes = 64 * 1024;
const QString kDebugCopy = QStringLiteral("debug_rss.txt");

// True when the bytes name their own encoding: a byte-order mark, or an
// XML declaration with an encoding.
bool declaresEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE"))
        return true;
    if (!bytes.startsWith("<?xml"))
        return false;
    const qsizetype end = bytes.indexOf("?>");
    static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*="));
    return encoding.match(QString::fromLatin1(bytes.left(end < 0 ? bytes.size() : end))).hasMatch();
}

bool isUtf8Name(const QString &charset)
{
    return charset.isEmpty() || charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0
        || charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0;
}

bool isPlainFileName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name != QLatin1String(".") && name != QLatin1String("..") && plain.match(name).hasMatch();
}

// The RSS listeners' pictures in the cache folder, by path, with the number
// of item lists (current ones and readings at work) that hold each.
// Readings run on the main thread, but one let go may be freed on its
// listener's worker, letting its pictures go there.
struct PictureHolds {
    std::mutex lock;
    std::map<QString, int> holds;
    TPnListenerRSS::CacheLimits limits;

    void hold(const QString &path)
    {
        std::lock_guard guard(lock);
        ++holds[path];
    }
    void release(const QStringList &paths)
    {
        std::lock_guard guard(lock);
        for (const QString &p : paths)
            if (auto it = holds.find(p); it != holds.end() && --it->second <= 0)
                holds.erase(it);
    }
    bool held(const QString &path)
    {
        std::lock_guard guard(lock);
        return holds.count(path) > 0;
    }
    int holders(const QString &path)
    {
        std::lock_guard guard(lock);
        auto it = holds.find(path);
        return it != holds.end() ? it->second : 0;
    }
};

PictureHolds &pictureHolds()
{
    static PictureHolds p;
    return p;
}

// A picture's path as the holds know it.
QString cachePath(const QString &folder, const QString &name)
{
    return QDir::cleanPath(QDir(folder).absoluteFilePath(name));
}

// The pictures in the cache folder (every file but the debug copy), by
// path, with their sizes.
std::vector<std::pair<QString, qint64>> cachedPictures(const QString &folder)
{
    std::vector<std::pair<QString, qint64>> pictures;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (f.fileName() != kDebugCopy)
            pictures.emplace_back(cachePath(folder, f.fileName()), f.size());
    return pictures;
}

// Removes the pictures no item list holds any more, also those left from
// an earlier run of the server.
void sweepCache(const QString &folder)
{
    if (folder.isEmpty())
        return;
    for (const auto &[file, size] : cachedPictures(folder))
        if (!pictureHolds().held(file) && !QFile::remove(file))
            PnLog().Info(QStringLiteral("RSS listener: can't remove the old picture ") + file);
}

// Whether a picture of `bytes` (-1: not known yet) may go to `path` and
// keep the folder within its bounds once the reading is in place. The
// pictures the reading's listener alone holds (`replaced`, those of the
// items it replaces) leave then; until then the folder holds them as well.
bool cacheHasRoom(const QString &folder, const QString &path, qint64 bytes, const QStringList &replaced)
{
    const TPnListenerRSS::CacheLimits limits = TPnListenerRSS::PictureCacheLimits();
    int files = 0;
    qint64 used = 0;
    for (const auto &[file, size] : cachedPictures(folder)) {
        if (file == path)
            continue; // replaced by this picture
        const int ours = int(replaced.count(file));
        if (ours > 0 && pictureHolds().holders(file) <= ours)
            continue; // leaves with the items it belongs to
        ++files;
        used += size;
    }
    return files + 1 <= limits.files && used + std::max<qint64>(bytes, 0) <= limits.bytes;
}

} // namespace

// What one reply holds for the listener, read off the main thread.
struct TPnListenerRSS::ParsedFeed {
    enum class Outcome { Feed, NotXml, NoChannel };
    Outcome outcome = Outcome::Feed;
    QString error; // of NotXml
    QString channelTitle;
    QStringList imageUrls;
    struct Item {
        TRssNewsListData data; // all but its picture
        int image = -1;        // index into imageUrls
    };
    std::vector<Item> items;
};

namespace {

// Reads a feed as it streams by, keeping only what the items need: the
// first "channel" of the document element, its "title", the "url" of each
// "image" and the "title" and "description" of each "item". The text of an
// element is its own character data, as the tree of the document has it.
TPnListenerRSS::ParsedFeed parseFeed(const QByteArray &bytes, const QString &charset,
                                     const std::function<bool()> &cancelled)
{
    using Feed = TPnListenerRSS::ParsedFeed;
    Feed feed;
    // The reader is given the reply a piece at a time, so it never holds
    // all of it as text.
    QXmlStreamReader reader;
    QStringDecoder decoder;
    if (!isUtf8Name(charset) && !declaresEncoding(bytes))
        decoder = QStringDecoder(charset.toLatin1().constData());
    qsizetype given = 0;
    const auto giveMore = [&] {
        if (given >= bytes.size())
            return false;
        const QByteArray piece = bytes.mid(given, kXmlPieceBytes);
        given += piece.size();
        if (decoder.isValid())
            reader.addData(QString(decoder.decode(piece)));
        else
            reader.addData(piece);
        return true;
    };
    giveMore();

    enum class Part { None, ChannelTitle, ImageUrl, ItemTitle, ItemDescription };
    int depth = 0;
    bool sawRoot = false, inChannel = false, channelDone = false, titleSeen = false;
    bool inImage = false, inItem = false, urlSeen = false, itemTitleSeen = false, itemDescriptionSeen = false;
    Part part = Part::None;
    int partDepth = 0;
    QString imageUrl;
    Feed::Item item;
    for (int step = 0;; ++step) {
        if (step % 1024 == 0 && cancelled())
            return {};
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid && reader.error() == QXmlStreamReader::PrematureEndOfDocumentError
            && giveMore())
            continue;
        if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
            break;
        switch (token) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            if (depth > kMaxXmlDepth) {
                feed.outcome = Feed::Outcome::NotXml;
                feed.error = QStringLiteral("the feed is nested too deeply");
                return feed;
            }
            const QStringView name = reader.qualifiedName();
            if (depth == 1) {
                sawRoot = true;
            } else if (depth == 2 && !inChannel && !channelDone && name == QLatin1String("channel")) {
                inChannel = true;
            } else if (inChannel && depth == 3) {
                if (name == QLatin1String("title") && !titleSeen) {
                    titleSeen = true;
                    part = Part::ChannelTitle;
                } else if (name == QLatin1String("image")) {
                    inImage = true;
                    urlSeen = false;
                    imageUrl.clear();
                } else if (name == QLatin1String("item")) {
                    inItem = true;
                    itemTitleSeen = itemDescriptionSeen = false;
                    item = Feed::Item{};
                    item.image = int(feed.imageUrls.size()) - 1;
                }
                partDepth = depth;
            } else if (depth == 4 && inImage && !urlSeen && name == QLatin1String("url")) {
                urlSeen = true;
                part = Part::ImageUrl;
                partDepth = depth;
            } else if (depth == 4 && inItem && !itemTitleSeen && name == QLatin1String("title")) {
                itemTitleSeen = true;
                part = Part::ItemTitle;
                partDepth = depth;
            } else if (depth == 4 && inItem && !itemDescriptionSeen && name == QLatin1String("description")) {
                itemDescriptionSeen = true;
                part = Part::ItemDescription;
                partDepth = depth;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (part != Part::None && depth == partDepth)
                part = Part::None;
            if (inChannel && depth == 3) {
                if (inImage)
                    feed.imageUrls.append(imageUrl);
                if (inItem) {
                    item.data.Description.remove(u'\n');
                    feed.items.push_back(std::move(item));
                    item = Feed::Item{};
                }
                inImage = inItem = false;
            }
            if (inChannel && depth == 2) {
                inChannel = false;
                channelDone = true;
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Only an element's own text: not that of elements inside it.
            if (part == Part::None || depth != partDepth)
                break;
            switch (part) {
            case Part::ChannelTitle: feed.channelTitle += reader.text(); break;
            case Part::ImageUrl: imageUrl += reader.text(); break;
            case Part::ItemTitle: item.data.Title += reader.text(); break;
            case Part::ItemDescription: item.data.Description += reader.text(); break;
            case Part::None: break;
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !sawRoot) {
        feed = Feed{};
        feed.outcome = Feed::Outcome::NotXml;
        feed.error = reader.hasError() ? reader.errorString() : QStringLiteral("no document element");
        return feed;
    }
    if (!channelDone)
        return Feed{Feed::Outcome::NoChannel, {}, {}, {}, {}};
    // The items of one reply are made at one moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (Feed::Item &i : feed.items) {
        i.data.Channel = feed.channelTitle;
        i.data.Created = now;
    }
    return feed;
}

// The debug copy: the reply's text in UTF-8. A reply in UTF-8 is written as
// it came, without a copy of it as text.
void writeDebugCopy(const QString &path, const QByteArray &body, const QString &charset)
{
    QByteArray utf8;
    if (!isUtf8Name(charset)) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            utf8 = QString(decoder.decode(body)).toUtf8();
    }
    if (pn::Status s = pn::writeFileBytes(path, utf8.isNull() ? body : utf8); !s)
        PnLog().Info(QStringLiteral("RSS listener: ") + s.error());
}

} // namespace

// The listener's thread for the work that grows with a feed: reading a
// reply (and writing its debug copy), putting the items together with their
// pictures, letting an old item list go. Jobs run one after the other; what
// a job gives goes to the main thread. Let go (cancel) or freed, the jobs
// queued and at work hand nothing over, and one at work stops at its next
// step.
class TPnListenerRSS::FeedWorker {
public:
    FeedWorker() : m_context(std::make_unique<QObject>())
    {
        m_thread = std::thread([this] { run(); });
    }
    ~FeedWorker()
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
            ++m_epoch;
        }
        m_wake.notify_all();
        m_thread.join();
        m_jobs.clear();
        m_context.reset(); // a hand-over still queued goes with it
    }

    // Runs work on the worker (its argument tells whether it is let go),
    // then done with its result on the main thread, unless let go first.
    template <typename Result>
    void post(std::function<Result(const std::function<bool()> &cancelled)> work, std::function<void(Result)> done)
    {
        std::lock_guard lock(m_lock);
        const int epoch = m_epoch;
        m_jobs.push_back([this, epoch, work = std::move(work), done = std::move(done)]() mutable {
            const std::function<bool()> cancelled = [this, epoch] { return m_epoch.load() != epoch; };
            auto result = std::make_shared<Result>(work(cancelled));
            if (cancelled())
                return;
            // m_context is freed only after this thread has ended.
            pn::queueCall(m_context.get(), [this, epoch, result, done = std::move(done)] {
                if (m_epoch.load() == epoch)
                    done(std::move(*result));
            });
        });
        m_wake.notify_all();
    }

    // Work whose end no one waits for (freeing what a list held).
    void post(std::function<void()> work)
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(work));
        m_wake.notify_all();
    }

    // The jobs posted so far are let go.
    void cancel()
    {
        std::lock_guard lock(m_lock);
        ++m_epoch;
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_stop)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            try {
                job();
            } catch (...) {
                // A thread entry lets nothing escape; a job logs its own failures.
            }
        }
    }

    std::unique_ptr<QObject> m_context; // main thread
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // under m_lock
    std::atomic<int> m_epoch{0};              // changed under m_lock
    bool m_stop = false;                      // under m_lock
    std::thread m_thread;
};

// One reading of all addresses, carried from reply to reply.
struct TPnListenerRSS::Reading {
    int generation = 0;
    QStringList addresses;
    int next = 0;
    QString cacheFolder;
    TRssNewsList news;
    QStringList failures;    // why each failing address failed
    QStringList pictures;    // the cache files saved so far, held
    QStringList replaced;    // the cache files of the items this reading replaces
    bool cacheFullTold = false;
    // The feed being read, waiting for its channel pictures.
    ParsedFeed feed;
    QStringList imageFiles;
    std::function<void()> onDone;

    ~Reading() { pictureHolds().release(pictures); }
};

TPnListenerRSS::CacheLimits TPnListenerRSS::PictureCacheLimits()
{
    std::lock_guard lock(pictureHolds().lock);
    return pictureHolds().limits;
}

void TPnListenerRSS::SetPictureCacheLimits(const CacheLimits &limits)
{
    std::lock_guard lock(pictureHolds().lock);
    pictureHolds().limits = limits;
}

TPnListenerRSS::TPnListenerRSS(TPnListenerMessenger *messenger)
    : TPnListenerBase(messenger), m_feedTimer(std::make_unique<QTimer>()), m_newsTimer(std::make_unique<QTimer>()),
      m_http(std::make_unique<TListenerHttp>()), m_worker(std::make_unique<FeedWorker>())
{
    setName(QStringLiteral("RSS Feed"));
    setDescription(QStringLiteral("RSS news feed listener"));
    QObject::connect(m_feedTimer.get(), &QTimer::timeout, [this] { FetchFeeds(); });
    QObject::connect(m_newsTimer.get(), &QTimer::timeout, [this] { NextNews(); });
}

TPnListenerRSS::~TPnListenerRSS()
{
    m_worker.reset();
    m_http.reset();
    pictureHolds().release(m_pictures);
}

TPnRssSettings TPnListenerRSS::Settings() const
{
    std::lock_guard lock(SettingsLock());
    return m_settings;
}

void TPnListenerRSS::setSettings(const TPnRssSettings &settings)
{
    std::lock_guard lock(SettingsLock());
    m_settings = settings;
}

std::vector<TRssNewsListData> TPnListenerRSS::News() const
{
    std::lock_guard lock(SettingsLock());
    std::vector<TRssNewsListData> items;
    for (int i = 0; i < m_news.Count(); ++i)
        items.push_back(*m_news.Items(i));
    return items;
}

int TPnListenerRSS::NewsIndex() const
{
    std::lock_guard lock(SettingsLock());
    return m_newsIndex;
}

pn::Json TPnListenerRSS::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    const TPnRssSettings s = Settings();
    settings["servers"] = pn::toJson(s.Servers);
    settings["update_timer"] = s.UpdateMinutes;
    settings["newschange_timer"] = s.ShowSeconds;
    return Element(std::move(settings));
}

void TPnListenerRSS::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (LoadBaseKey(it.key(), it.value()))
            continue;
        std::lock_guard lock(SettingsLock());
        if (it.key() == "servers")
            m_settings.Servers = pn::jsonString(it.value());
        else if (it.key() == "update_timer")
            m_settings.UpdateMinutes = int(pn::jsonInteger(it.value()));
        else if (it.key() == "newschange_timer")
            m_settings.ShowSeconds = int(pn::jsonInteger(it.value()));
    }
}

void TPnListenerRSS::Start()
{
    PnLog().Info(QStringLiteral("Starting rss listener: ") + Name());
    dropReading(); // a reading of an earlier run
    m_namesPending = true;
    FetchFeeds();
    const TPnRssSettings s = Settings();
    pn::listeners::restartTimer(*m_newsTimer, pn::listeners::periodMs(s.ShowSeconds, 1000));
    pn::listeners::restartTimer(*m_feedTimer, pn::listeners::periodMs(s.UpdateMinutes, 60000));
    setRunning(true);
}

void TPnListenerRSS::Stop()
{
    PnLog().Info(QStringLiteral("Stopping rss listener: ") + Name());
    m_newsTimer->stop();
    m_feedTimer->stop();
    dropReading();
    setRunning(false);
}

void TPnListenerRSS::dropReading()
{
    ++m_generation; // its replies are dropped as they come
    m_reading = false;
    m_worker->cancel();
}

void TPnListenerRSS::WriteVariableNames() const
{
    TPnListenerBase::WriteVariableNames({QStringLiteral("rss.title"), QStringLiteral("rss.description"),
                                         QStringLiteral("rss.channel"), QStringLiteral("rss.canvas")});
}

void TPnListenerRSS::FetchFeeds(std::function<void()> onDone)
{
    if (m_reading) {
        PnLog().Debug(QStringLiteral("RSS listener: a reading is still at work"));
        return;
    }
    m_reading = true;
    auto reading = std::make_shared<Reading>();
    reading->generation = m_generation;
    reading->onDone = std::move(onDone);
    reading->cacheFolder = Messenger() ? Messenger()->CacheFolder : QString();
    reading->replaced = m_pictures;
    for (const QString &line : pn::splitLines(Settings().Servers))
        if (!line.trimmed().isEmpty())
            reading->addresses.append(line);
    // Pictures left by an earlier run, or by items gone since, make room.
    sweepCache(reading->cacheFolder);
    fetchAddress(reading);
}

void TPnListenerRSS::fetchAddress(std::shared_ptr<Reading> reading)
{
    if (reading->next >= reading->addresses.size()) {
        finishReading(reading);
        return;
    }
    const QString address = reading->addresses[reading->next++];
    PnLog().Debug(QStringLiteral("RSS listener: Server ") + address);
    m_http->get(QUrl(address), kMaxFeedBytes, {}, [this, reading, address](const TListenerHttpReply &r) {
        if (reading->generation != m_generation)
            return;
        if (!r.error.isEmpty() || r.body.isEmpty()) {
            if (!r.error.isEmpty()) {
                PnLog().Info(QStringLiteral("RSS listener: HTTP ") + r.error);
                reading->failures.append(r.error);
            } else {
                reading->failures.append(address + QStringLiteral(": the feed is empty"));
            }
            PnLog().Info(QStringLiteral("RSS listener: Feed is Empty "));
            PnLog().Info(QStringLiteral("RSS listener: Feed channel not found "));
            fetchAddress(reading);
            return;
        }
        const QString debugCopy =
            reading->cacheFolder.isEmpty() ? QString() : QDir(reading->cacheFolder).filePath(kDebugCopy);
        m_worker->post<ParsedFeed>(
            [body = r.body, charset = r.charset, debugCopy](const std::function<bool()> &cancelled) {
                if (!debugCopy.isEmpty())
                    writeDebugCopy(debugCopy, body, charset);
                return parseFeed(body, charset, cancelled);
            },
            [this, reading](ParsedFeed feed) {
                if (reading->generation == m_generation)
                    feedRead(reading, std::move(feed));
            });
    });
}

void TPnListenerRSS::feedRead(std::shared_ptr<Reading> reading, ParsedFeed feed)
{
    const QString address = reading->addresses.value(reading->next - 1);
    if (feed.outcome == ParsedFeed::Outcome::NotXml) {
        PnLog().Info(QStringLiteral("RSS listener: XML ") + feed.error);
        reading->failures.append(address + QStringLiteral(": the reply is no feed: ") + feed.error);
        fetchAddress(reading);
        return;
    }
    if (feed.outcome == ParsedFeed::Outcome::NoChannel) {
        PnLog().Info(QStringLiteral("RSS listener: Feed channel not found "));
        reading->failures.append(address + QStringLiteral(": the reply holds no feed channel"));
        fetchAddress(reading);
        return;
    }
    reading->feed = std::move(feed);
    reading->imageFiles.clear();
    downloadImages(reading, 0);
}

// Channel pictures are fetched one after the other; the feed's items are
// added once every picture has its file (or none).
void TPnListenerRSS::downloadImages(std::shared_ptr<Reading> reading, size_t first)
{
    ParsedFeed &feed = reading->feed;
    if (first >= size_t(feed.imageUrls.size())) {
        // The items join the list on the worker: a feed may hold many.
        m_worker->post<TRssNewsList>(
            [news = std::move(reading->news), items = std::move(feed.items),
             files = std::move(reading->imageFiles)](const std::function<bool()> &) mutable {
                for (ParsedFeed::Item &i : items) {
                    if (i.image >= 0)
                        i.data.ImageFile = files.value(i.image);
                    news.Append(std::move(i.data));
                }
                return std::move(news);
            },
            [this, reading](TRssNewsList news) {
                if (reading->generation != m_generation)
                    return;
                reading->news = std::move(news);
                fetchAddress(reading);
            });
        reading->feed = ParsedFeed{};
        reading->imageFiles.clear();
        return;
    }
    const auto next = [this, reading, first](const QString &file) {
        reading->imageFiles.append(file);
        downloadImages(reading, first + 1);
    };
    const auto cacheFull = [reading](const QString &url) {
        if (std::exchange(reading->cacheFullTold, true))
            return;
        const CacheLimits limits = PictureCacheLimits();
        PnLog().Info(QStringLiteral("RSS listener: the picture cache is full (at most %1 pictures, %2 bytes); ")
                         .arg(limits.files)
                         .arg(limits.bytes)
                     + url + QStringLiteral(" and later pictures of this reading are not kept"));
    };
    const QString url = feed.imageUrls[qsizetype(first)];
    if (url.isEmpty()) {
        next(QString());
        return;
    }
    QString name = url.mid(url.lastIndexOf(u'/') + 1);
    if (!name.contains(u'.'))
        name += QStringLiteral(".jpg");
    // The name comes from the feed: only a plain one becomes a file.
    if (!isPlainFileName(name)) {
        PnLog().Info(QStringLiteral("RSS listener: not a plain file name: ") + name);
        next(QString());
        return;
    }
    if (reading->cacheFolder.isEmpty()) {
        PnLog().Info(QStringLiteral("RSS listener: Can't save image: ") + name);
        next(name);
        return;
    }
    const QString path = cachePath(reading->cacheFolder, name);
    if (!cacheHasRoom(reading->cacheFolder, path, -1, reading->replaced)) {
        cacheFull(url);
        next(QString());
        return;
    }
    m_http->get(QUrl(url), kMaxImageBytes, {}, [this, reading, path, url, next, cacheFull](const TListenerHttpReply &r) {
        if (reading->generation != m_generation)
            return;
        if (!r.error.isEmpty()) {
            PnLog().Info(QStringLiteral("RSS listener: ") + r.error);
            next(QString());
        } else if (!cacheHasRoom(reading->cacheFolder, path, r.body.size(), reading->replaced)) {
            cacheFull(url);
            next(QString());
        } else if (pn::Status s = pn::writeFileBytes(path, r.body); !s) {
            PnLog().Info(QStringLiteral("RSS listener: ") + s.error());
            next(QString());
        } else {
            pictureHolds().hold(path);
            reading->pictures.append(path);
            next(path);
        }
    });
}

void TPnListenerRSS::finishReading(const std::shared_ptr<Reading> &reading)
{
    TRssNewsList old;
    {
        std::lock_guard lock(SettingsLock());
        old = std::exchange(m_news, std::move(reading->news));
    }
    // A long list is let go on the worker too.
    m_worker->post([old = std::make_shared<TRssNewsList>(std::move(old))]() mutable { old.reset(); });
    // The new items hold their pictures; those of the old ones may go.
    for (const QString &p : reading->pictures)
        pictureHolds().hold(p);
    pictureHolds().release(m_pictures);
    m_pictures = reading->pictures;
    m_reading = false;
    sweepCache(reading->cacheFolder);
    if (reading->failures.isEmpty())
        clearFailure();
    else if (reading->failures.size() == 1)
        setFailure(reading->failures.front());
    else
        setFailure(QStringLiteral("%1 of %2 addresses failed; the first: ")
                       .arg(reading->failures.size())
                       .arg(reading->addresses.size())
                   + reading->failures.front());
    if (m_namesPending) {
        m_namesPending = false;
        try {
            WriteVariableNames();
        } catch (const std::exception &e) {
            PnLog().Info(QString::fromUtf8(e.what()));
        }
    }
    if (reading->onDone)
        reading->onDone();
}

void TPnListenerRSS::step(Step step)
{
    std::lock_guard lock(SettingsLock());
    const int count = m_news.Count();
    if (step == Step::Next)
        m_newsIndex = m_newsIndex + 1 < count ? m_newsIndex + 1 : 0;
    else
        m_newsIndex = m_newsIndex > 0 && m_newsIndex <= count ? m_newsIndex - 1 : std::max(count - 1, 0);
}

void TPnListenerRSS::NextNews()
{
    step(Step::Next);
    ShowNews();
}

void TPnListenerRSS::ShowNews()
{
    TRssNewsListData item;
    {
        std::lock_guard lock(SettingsLock());
        if (m_news.Count() == 0)
            return;
        // A newer reading may hold fewer items than the index reaches.
        if (!m_news.Items(m_newsIndex))
            m_newsIndex = 0;
        item = *m_news.Items(m_newsIndex);
    }
    SetVariable(QStringLiteral("rss.title"), item.Title);
    SetVariable(QStringLiteral("rss.description"), item.Description);
    SetVariable(QStringLiteral("rss.channel"), item.Channel);
    if (item.ImageFile.isEmpty() || !QFileInfo::exists(item.ImageFile))
        return;
    auto bytes = pn::readFileBytes(item.ImageFile, kMaxImageBytes);
    if (!bytes) {
        PnLog().Info(QStringLiteral("RssCanvas: ") + bytes.error());
        return;
    }
    if (Messenger())
        Messenger()->SendCanvas(QString(), Name(), QStringLiteral("rss.canvas"), bytes.value());
}

void TPnListenerRSS::UiReady(const QString &, const QString &, int, int, int)
{
    ShowNews();
}

void TPnListenerRSS::ClientEvent(const QString &, int code, const QString &, const QString &, const QString &,
                                 const QString &data)
{
    if (code != CLIENT_KEYDOWN && code != CLIENT_KEYUP && code != CLIENT_KEYPRESS)
        return;
    if (data.isEmpty())
        return;
    for (const TListenerCommand &c : SplitCommands(data)) {
        if (c.word.isEmpty()) {
            PnLog().Debug(QStringLiteral("Command: Empty?"));
        } else if (c.word == QLatin1String("RSSNEXT")) {
            NextNews();
        } else if (c.word == QLatin1String("RRSSPREV")) {
            step(Step::Previous);
            ShowNews();
        }
    }
}

void registerRssListener()
{
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerRSS::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerRSS>(m); });
}
