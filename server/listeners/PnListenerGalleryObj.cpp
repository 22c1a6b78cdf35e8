/*
 * Turns a folder into a rotating list: rescan fills m_files, step moves m_imageIndex, and
 * ShowImage publishes the entry the index is on. A timer turn, a key command and UiReady all end
 * in ShowImage, the first two after a step. Start settles prefix and period, then scans, then
 * watches; Stop ends the timer and the watch but keeps list and index. The three share one lock,
 * while listing the folder and reading a picture happen outside it.
 */
#include "server/listeners/PnListenerGalleryObj.h"
#include "common/ThreadHandOff.h"
#include "server/core/PnProtocol.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "common/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <optional>

TPnListenerGallery::TPnListenerGallery(TPnListenerMessenger *messenger)
    : TPnListenerBase(messenger), m_context(std::make_unique<QObject>()), m_timer(std::make_unique<QTimer>()),
      m_watcher(std::make_unique<QFileSystemWatcher>())
{
    setName(QStringLiteral("Gallery"));
    setDescription(QString());
    // With m_context as the receiver, both connections end when it is destroyed, and the lambdas
    // holding `this` are no longer called.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_context.get(), [this] {
        // Also where the folder can't be watched (too many watches, a
        // network share), each turn sees the folder as it is.
        rescan(false);
        NextImage();
    });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_context.get(), [this] {
        if (Running())
            rescan(false);
    });
}

TPnListenerGallery::~TPnListenerGallery() = default;

TPnGallerySettings TPnListenerGallery::Settings() const
{
    std::lock_guard lock(SettingsLock());
    return m_settings;
}

// Only stores the values: the timer period, the prefix adjustment and the watched folder are
// worked out in Start, while rescan reads Folder afresh each time.
void TPnListenerGallery::setSettings(const TPnGallerySettings &settings)
{
    std::lock_guard lock(SettingsLock());
    m_settings = settings;
}

QStringList TPnListenerGallery::Files() const
{
    std::lock_guard lock(SettingsLock());
    return m_files;
}

int TPnListenerGallery::ImageIndex() const
{
    std::lock_guard lock(SettingsLock());
    return m_imageIndex;
}

pn::Json TPnListenerGallery::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    const TPnGallerySettings s = Settings();
    settings["folder"] = pn::toJson(s.Folder);
    settings["refresh"] = s.Refresh;
    settings["prefix"] = pn::toJson(s.Prefix);
    return Element(std::move(settings));
}

// Absent keys keep their current value and unknown ones are ignored. The base class is offered
// each key first, before the settings lock is taken here.
void TPnListenerGallery::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (LoadBaseKey(it.key(), it.value()))
            continue;
        std::lock_guard lock(SettingsLock());
        if (it.key() == "folder")
            m_settings.Folder = pn::jsonString(it.value());
        else if (it.key() == "refresh")
            m_settings.Refresh = int(pn::jsonInteger(it.value()));
        else if (it.key() == "prefix")
            m_settings.Prefix = pn::jsonString(it.value());
    }
}

void TPnListenerGallery::Start()
{
    PnLog().Info(QStringLiteral("Starting Gallery Listener: ") + Name());
    setRunning(true);
    int refresh = 0;
    {
        // The adjusted prefix is stored back first, since WriteVariableNames and ShowImage build
        // their variable names from the stored one.
        std::lock_guard lock(SettingsLock());
        m_settings.Prefix = AdjustPrefix(m_settings.Prefix);
        refresh = m_settings.Refresh;
    }
    m_periodMs = pn::listeners::periodMs(refresh, 60000);
    pn::listeners::restartTimer(*m_timer, m_periodMs);
    try {
        WriteVariableNames();
    } catch (const std::exception &e) {
        PnLog().Info(QString::fromUtf8(e.what()));
    }
    ScanFolder();
    watchFolder();
}

void TPnListenerGallery::Stop()
{
    PnLog().Info(QStringLiteral("Stopping Gallery Listener: ") + Name());
    m_timer->stop();
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    setRunning(false);
}

void TPnListenerGallery::watchFolder()
{
    // Dropping the old path first leaves at most one folder watched. The test is there because Qt
    // warns when removePaths gets an empty list.
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    const QString folder = Settings().Folder;
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        m_watcher->addPath(folder);
}

void TPnListenerGallery::WriteVariableNames() const
{
    const QString prefix = Settings().Prefix;
    TPnListenerBase::WriteVariableNames(
        {prefix + QStringLiteral("title"), prefix + QStringLiteral("filename"), prefix + QStringLiteral("canvas")});
}

void TPnListenerGallery::ScanFolder()
{
    rescan(true);
}

// An unset or missing folder leaves the old list as it was. The listing is made before the lock is
// taken, so connection threads don't wait for the disk.
void TPnListenerGallery::rescan(bool logMissing)
{
    QString folder = Settings().Folder;
    if (folder.isEmpty())
        return;
    if (!QFileInfo(folder).isDir()) {
        if (logMissing)
            PnLog().Info(QStringLiteral("[ERROR] Missing gallery folder: ") + folder);
        return;
    }
    // Entries are joined to the folder by plain concatenation, so "/pics" has to become "/pics/"
    // to give "/pics/a.jpg".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QStringList files;
    // Hidden and system entries are left out by not asking for them.
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        files.append(folder + entry);
    std::lock_guard lock(SettingsLock());
    m_settings.Folder = folder;
    // The place is found again by path, not by number: with a, b, c and the index 1 on b, a new aa
    // gives a, aa, b, c and the index 2. If b is gone, the index stays 1.
    const QString current = m_imageIndex >= 0 && m_imageIndex < m_files.size() ? m_files[m_imageIndex] : QString();
    m_files = std::move(files);
    if (const qsizetype at = current.isEmpty() ? -1 : m_files.indexOf(current); at >= 0)
        m_imageIndex = int(at);
}

// Both directions wrap: with 3 entries Next goes from 2 to 0 and Previous from 0 to 2. An index
// left too high by a shrunken list, say 5, gives 0 or 2, and an empty list gives 0 either way.
void TPnListenerGallery::step(Step step)
{
    std::lock_guard lock(SettingsLock());
    const int count = int(m_files.size());
    if (step == Step::Next)
        m_imageIndex = m_imageIndex + 1 < count ? m_imageIndex + 1 : 0;
    else
        m_imageIndex = m_imageIndex > 0 && m_imageIndex <= count ? m_imageIndex - 1 : std::max(count - 1, 0);
}

void TPnListenerGallery::NextImage()
{
    step(Step::Next);
    ShowImage();
}

// Each pass returns on an empty list, leaves the loop with an entry that exists, or, finding the
// entry gone, tries again with what the list then holds.
void TPnListenerGallery::ShowImage()
{
    QString path, prefix;
    std::optional<pn::Result<QByteArray>> bytes;
    for (;;) {
        bytes.reset();
        {
            std::lock_guard lock(SettingsLock());
            if (m_files.isEmpty())
                return;
            // A rescan may have left fewer entries than the index reaches.
            if (m_imageIndex < 0 || m_imageIndex >= m_files.size())
                m_imageIndex = 0;
            path = m_files[m_imageIndex];
            prefix = m_settings.Prefix;
        }
        // The picture is read before its title goes out: an entry removed
        // from the folder since the last scan leaves the list, and the one
        // that takes its place is shown instead.
        const QFileInfo info(path);
        // A sub-folder is no file, so `bytes` stays unset: its path goes out as title and file
        // name, but no canvas follows.
        if (info.isFile())
            bytes = pn::readFileBytes(path, pn::listeners::kMaxPictureBytes);
        if (info.exists() || QFileInfo::exists(path))
            break;
        std::lock_guard lock(SettingsLock());
        // The lock was free during the read, so the list may have changed; the entry goes only if
        // the index still points at the same path. With b gone from a, b, c, the index then rests
        // on c.
        if (m_imageIndex >= 0 && m_imageIndex < m_files.size() && m_files[m_imageIndex] == path)
            m_files.removeAt(m_imageIndex);
    }
    SetVariable(prefix + QStringLiteral("title"), path);
    SetVariable(prefix + QStringLiteral("filename"), path);
    if (!bytes)
        return;
    if (!*bytes) {
        PnLog().Info(QStringLiteral("Gallery Canvas: ") + bytes->error());
        return;
    }
    if (Messenger())
        Messenger()->SendCanvas(QString(), Name(), prefix + QStringLiteral("canvas"), bytes->value());
}

void TPnListenerGallery::restartRotation()
{
    // The timer belongs to the main thread; a connection thread asks it.
    const auto restart = [this] {
        // Stop may run between the request and its turn on the main thread; without this test the
        // timer would start again in a stopped listener.
        if (Running())
            pn::listeners::restartTimer(*m_timer, m_periodMs);
    };
    if (QThread::currentThread() == m_context->thread())
        restart();
    else
        pn::queueCall(m_context.get(), restart);
}

void TPnListenerGallery::UiReady(const QString &, const QString &, int, int, int)
{
    ShowImage();
}

// Several commands in one text are carried out one by one, so GALLERYNEXT twice moves two entries
// and shows both. Unknown words are passed over.
void TPnListenerGallery::ClientEvent(const QString &, int code, const QString &, const QString &, const QString &,
                                     const QString &data)
{
    if (code != CLIENT_KEYDOWN && code != CLIENT_KEYUP && code != CLIENT_KEYPRESS)
        return;
    if (data.isEmpty())
        return;
    for (const TListenerCommand &c : SplitCommands(data)) {
        if (c.word.isEmpty()) {
            PnLog().Debug(QStringLiteral("Command: Empty?"));
        } else if (c.word == QLatin1String("GALLERYNEXT")) {
            step(Step::Next);
            restartRotation();
            ShowImage();
        } else if (c.word == QLatin1String("GALLERYPREV")) {
            step(Step::Previous);
            restartRotation();
            ShowImage();
        }
    }
}

void registerGalleryListener()
{
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerGallery::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerGallery>(m); });
}
