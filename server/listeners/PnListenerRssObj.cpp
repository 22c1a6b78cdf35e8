#include "server/listeners/PnListenerRssObj.h"
#include "server/core/PnProtocol.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace {

constexpr qint64 kMaxImageBytes = pn::listeners::kMaxPictureBytes;
constexpr int kMaxXmlDepth = 256;

struct XmlNode {
    QString name;
    QString text;
    std::vector<XmlNode> children;

    const XmlNode *child(QLatin1String wanted) const
    {
        for (const XmlNode &c : children)
            if (c.name == wanted)
                return &c;
        return nullptr;
    }
    QString childText(QLatin1String wanted) const
    {
        const XmlNode *c = child(wanted);
        return c ? c->text : QString();
    }
};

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

// The whole document as a small tree; a document with an error gives none.
// A document that names no encoding of its own is read in the charset of
// the reply's Content-Type, when it has one.
std::optional<XmlNode> parseXml(const QByteArray &bytes, const QString &charset, QString *error)
{
    QXmlStreamReader reader;
    QStringDecoder decoder;
    if (!charset.isEmpty() && !declaresEncoding(bytes))
        decoder = QStringDecoder(charset.toLatin1().constData());
    if (decoder.isValid())
        reader.addData(QString(decoder.decode(bytes)));
    else
        reader.addData(bytes);
    XmlNode root;
    std::vector<XmlNode *> stack{&root};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (stack.size() > size_t(kMaxXmlDepth)) {
                *error = QStringLiteral("the feed is nested too deeply");
                return std::nullopt;
            }
            stack.back()->children.push_back({reader.qualifiedName().toString(), QString(), {}});
            stack.push_back(&stack.back()->children.back());
            break;
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            stack.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        *error = reader.errorString();
        return std::nullopt;
    }
    if (root.children.empty()) {
        *error = QStringLiteral("no document element");
        return std::nullopt;
    }
    return std::move(root.children.front());
}

bool isPlainFileName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name != QLatin1String(".") && name != QLatin1String("..") && plain.match(name).hasMatch();
}

QString decodeReply(const TListenerHttpReply &r)
{
    const QByteArray charset = r.charset.isEmpty() ? QByteArray("UTF-8") : r.charset.toLatin1();
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromUtf8(r.body);
    return decoder.decode(r.body);
}

} // namespace

// One reading of all addresses, carried from reply to reply.
struct TPnListenerRSS::Reading {
    int generation = 0;
    QStringList addresses;
    int next = 0;
    QString cacheFolder;
    TRssNewsList news;
    // Items of the feed being read, waiting for their channel pictures.
    struct Pending {
        QString title, description, channel;
        int image = -1; // index into imageUrls
    };
    std::vector<Pending> pending;
    QStringList imageUrls;
    QStringList imageFiles;
    std::function<void()> onDone;
};

TPnListenerRSS::TPnListenerRSS(TPnListenerMessenger *messenger)
    : TPnListenerBase(messenger), m_feedTimer(std::make_unique<QTimer>()), m_newsTimer(std::make_unique<QTimer>()),
      m_http(std::make_unique<TListenerHttp>())
{
    setName(QStringLiteral("RSS Feed"));
    setDescription(QStringLiteral("RSS news feed listener"));
    QObject::connect(m_feedTimer.get(), &QTimer::timeout, [this] { FetchFeeds(); });
    QObject::connect(m_newsTimer.get(), &QTimer::timeout, [this] { NextNews(); });
}

TPnListenerRSS::~TPnListenerRSS()
{
    m_http.reset();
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
    ++m_generation; // a reading of an earlier run is dropped
    m_reading = false;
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
    ++m_generation;
    m_reading = false;
    setRunning(false);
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
    for (const QString &line : pn::splitLines(Settings().Servers))
        if (!line.trimmed().isEmpty())
            reading->addresses.append(line);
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
    m_http->get(QUrl(address), kMaxFeedBytes, {}, [this, reading](const TListenerHttpReply &r) {
        if (reading->generation != m_generation)
            return;
        if (!r.error.isEmpty())
            PnLog().Info(QStringLiteral("RSS listener: HTTP ") + r.error);
        if (r.body.isEmpty()) {
            PnLog().Info(QStringLiteral("RSS listener: Feed is Empty "));
            PnLog().Info(QStringLiteral("RSS listener: Feed channel not found "));
            fetchAddress(reading);
            return;
        }
        if (!reading->cacheFolder.isEmpty()) {
            const QString path = QDir(reading->cacheFolder).filePath(QStringLiteral("debug_rss.txt"));
            if (pn::Status s = pn::writeTextFile(path, decodeReply(r), pn::Bom::Without); !s)
                PnLog().Info(QStringLiteral("RSS listener: ") + s.error());
        }
        readFeed(reading, r.body, r.charset);
    });
}

void TPnListenerRSS::readFeed(std::shared_ptr<Reading> reading, const QByteArray &body, const QString &charset)
{
    QString error;
    const std::optional<XmlNode> document = parseXml(body, charset, &error);
    if (!document) {
        PnLog().Info(QStringLiteral("RSS listener: XML ") + error);
        fetchAddress(reading);
        return;
    }
    const XmlNode *channel = document->child(QLatin1String("channel"));
    if (!channel) {
        PnLog().Info(QStringLiteral("RSS listener: Feed channel not found "));
        fetchAddress(reading);
        return;
    }
    reading->pending.clear();
    reading->imageUrls.clear();
    reading->imageFiles.clear();
    const QString channelTitle = channel->childText(QLatin1String("title"));
    int image = -1;
    for (const XmlNode &node : channel->children) {
        if (node.name == QLatin1String("image")) {
            reading->imageUrls.append(node.childText(QLatin1String("url")));
            image = int(reading->imageUrls.size()) - 1;
        } else if (node.name == QLatin1String("item")) {
            QString description = node.childText(QLatin1String("description"));
            description.remove(u'\n');
            reading->pending.push_back({node.childText(QLatin1String("title")), description, channelTitle, image});
        }
    }
    downloadImages(reading, 0);
}

// Channel pictures are fetched one after the other; the feed's items are
// added once every picture has its file (or none).
void TPnListenerRSS::downloadImages(std::shared_ptr<Reading> reading, size_t first)
{
    if (first >= size_t(reading->imageUrls.size())) {
        for (const Reading::Pending &p : reading->pending) {
            TRssNewsListData &item = reading->news.Add();
            item.Title = p.title;
            item.Description = p.description;
            item.Channel = p.channel;
            item.ImageFile = p.image >= 0 ? reading->imageFiles.value(p.image) : QString();
        }
        reading->pending.clear();
        fetchAddress(reading);
        return;
    }
    const QString url = reading->imageUrls[qsizetype(first)];
    m_http->get(QUrl(url), kMaxImageBytes, {}, [this, reading, first, url](const TListenerHttpReply &r) {
        if (reading->generation != m_generation)
            return;
        QString file;
        if (!r.error.isEmpty()) {
            PnLog().Info(QStringLiteral("RSS listener: ") + r.error);
        } else {
            QString name = url.mid(url.lastIndexOf(u'/') + 1);
            if (!name.contains(u'.'))
                name += QStringLiteral(".jpg");
            // The name comes from the feed: only a plain one becomes a file.
            if (!isPlainFileName(name)) {
                PnLog().Info(QStringLiteral("RSS listener: not a plain file name: ") + name);
            } else if (reading->cacheFolder.isEmpty()) {
                PnLog().Info(QStringLiteral("RSS listener: Can't save image: ") + name);
                file = name;
            } else {
                const QString path = QDir(reading->cacheFolder).filePath(name);
                if (pn::Status s = pn::writeFileBytes(path, r.body); !s)
                    PnLog().Info(QStringLiteral("RSS listener: ") + s.error());
                else
                    file = path;
            }
        }
        reading->imageFiles.append(file);
        downloadImages(reading, first + 1);
    });
}

void TPnListenerRSS::finishReading(const std::shared_ptr<Reading> &reading)
{
    {
        std::lock_guard lock(SettingsLock());
        m_news = std::move(reading->news);
    }
    m_reading = false;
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
