/*
 * Links the sound control to the listener framework: Start makes a control and writes the variable
 * names, Update passes its readings on as variables, and ClientEvent turns client values and key
 * commands into calls on it. Update, the watch and the commands first copy the shared pointer
 * through Control(), so the lock covers the copy and not the call. Being started and being Running
 * are kept apart: m_started marks the time between Start and Stop, while the timer keeps Running
 * in step with the sound server.
 */
#include "server/listeners/PnListenerAudioObj.h"
#include "server/core/PnProtocol.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "common/NumberText.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace {
// How often the listener looks whether its sound server went or came back;
// the control itself tries to reach a lost one once a second.
constexpr int kWatchMs = 200;
} // namespace

TPnListenerAudio::TPnListenerAudio(TPnListenerMessenger *messenger)
    : TPnListenerBase(messenger), m_watch(std::make_unique<QTimer>())
{
    setName(QStringLiteral("Audio"));
    setDescription(QStringLiteral("Audio commands and variables"));
    m_watch->setInterval(kWatchMs);
    // With the timer as context object the connection ends when the timer is destroyed, so the
    // captured this is not used after the listener.
    QObject::connect(m_watch.get(), &QTimer::timeout, m_watch.get(), [this] { followSoundServer(); });
}

TPnListenerAudio::~TPnListenerAudio()
{
    std::lock_guard lock(m_controlLock);
    m_control.reset();
}

QStringList TPnListenerAudio::Folders() const
{
    std::lock_guard lock(SettingsLock());
    return m_folders;
}

void TPnListenerAudio::setFolders(const QStringList &folders)
{
    std::lock_guard lock(SettingsLock());
    m_folders = folders;
}

std::shared_ptr<TUiAudioControl> TPnListenerAudio::Control() const
{
    std::lock_guard lock(m_controlLock);
    return m_control;
}

pn::Json TPnListenerAudio::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    pn::Json folders = pn::Json::array();
    for (const QString &f : Folders())
        folders.push_back(pn::toJson(f));
    settings["folders"] = std::move(folders);
    return Element(std::move(settings));
}

void TPnListenerAudio::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (LoadBaseKey(it.key(), it.value()))
            continue;
        if (it.key() != "folders")
            continue;
        // For example ["a", "", "b", 5, "c"] loads as a and b: the empty text is skipped and the 5
        // ends the list before c.
        QStringList folders;
        if (it.value().is_array()) {
            // A bad element ends the list; the folders before it stay.
            for (const pn::Json &v : it.value()) {
                if (!v.is_string())
                    break;
                const QString f = pn::jsonString(v);
                if (!f.isEmpty())
                    folders.append(f);
            }
        }
        // A folders value that is no array empties the list; without the key the current list
        // stays.
        setFolders(folders);
    }
}

void TPnListenerAudio::WriteVariableNames() const
{
    TPnListenerBase::WriteVariableNames({QStringLiteral("system.volume"), QStringLiteral("system.peak_value"),
                                         QStringLiteral("system.mute"), QStringLiteral("system.mute_mic")});
}

// Started while its sound server is away, a Start begins anew with a
// fresh control (and a fresh try at the server).
void TPnListenerAudio::Start()
{
    // Tests Running() and not m_started, so a listener that is started but offline gets past this
    // and has its control replaced.
    if (Running())
        return;
    PnLog().Info(QStringLiteral("Starting audio listener: ") + Name());
    auto control = std::make_shared<TUiAudioControl>();
    std::shared_ptr<TUiAudioControl> old;
    {
        std::lock_guard lock(m_controlLock);
        old = std::exchange(m_control, control);
    }
    // Released after the lock is let go, so a destructor that runs here does not hold up threads
    // waiting in Control().
    old.reset();
    try {
        WriteVariableNames();
    } catch (...) {
        {
            std::lock_guard lock(m_controlLock);
            old = std::exchange(m_control, nullptr);
        }
        // The watch may still run from an earlier Start made while the server was away, so a
        // failure takes that start back too.
        m_started = false;
        m_watch->stop();
        throw;
    }
    m_started = true;
    m_watch->start();
    setRunning(control->Connected());
}

void TPnListenerAudio::Stop()
{
    // Tests m_started and not Running(), so a listener whose sound server is away can still be
    // stopped.
    if (!m_started)
        return;
    PnLog().Info(QStringLiteral("Stopping audio listener: ") + Name());
    m_watch->stop();
    m_started = false;
    std::shared_ptr<TUiAudioControl> old;
    {
        std::lock_guard lock(m_controlLock);
        old.swap(m_control);
    }
    old.reset();
    setRunning(false);
}

void TPnListenerAudio::followSoundServer()
{
    if (const auto control = Control())
        setRunning(m_started && control->Connected());
}

void TPnListenerAudio::Update()
{
    const auto control = Control();
    if (!control)
        return;
    TUiAudioControl::Lines lines;
    control->GetAudioVariables(lines);
    for (const auto &[name, value] : lines)
        SetVariable(name, value);
}

void TPnListenerAudio::SetVolumeText(const QString &text) const
{
    if (text.isEmpty())
        return;
    // A number with a hex prefix is taken as well. The range is not checked here: 150 goes on as
    // 150.0, and SetVolume clamps it to 100.
    const std::optional<int> percent = pn::parseInt32(text, pn::HexPrefix::Accepted);
    if (!percent)
        return;
    if (const auto control = Control())
        control->SetVolume(double(*percent));
}

void TPnListenerAudio::PlaySoundFile(const QString &fileName) const
{
    if (fileName.isEmpty())
        return;
    const bool absolute = QFileInfo(fileName).isAbsolute();
    for (const QString &folder : Folders()) {
        // The first folder that has the file ends the search. With folders A and B and the file
        // only in B, A's path is logged as missing and B's goes to the control.
        const QString path = absolute ? fileName : QDir(folder).filePath(fileName);
        if (QFileInfo(path).isFile()) {
            if (const auto control = Control())
                control->PlayFile(path);
            return;
        }
        PnLog().WriteLine(QStringLiteral("Sound file missing: ") + path);
    }
}

void TPnListenerAudio::ClientEvent(const QString &, int code, const QString &, const QString &param1,
                                   const QString &param2, const QString &data)
{
    if (code == CLIENT_VALUE) {
        if (param1 == QLatin1String("system.volume") && !param2.isEmpty())
            SetVolumeText(param2);
        return;
    }
    if (code != CLIENT_KEYDOWN && code != CLIENT_KEYUP && code != CLIENT_KEYPRESS)
        return;
    if (data.isEmpty())
        return;
    for (const TListenerCommand &c : SplitCommands(data)) {
        if (c.word.isEmpty()) {
            PnLog().Debug(QStringLiteral("Command: Empty?"));
            continue;
        }
        PnLog().Debug(QStringLiteral("Command: ") + c.word);
        // Fetched anew for each command, so after a Stop in mid-list the remaining ones find null.
        // PLAY and VOLUME fetch their own copy further down, which is why they can be tested
        // before the null check.
        const auto control = Control();
        if (c.word == QLatin1String("PLAY")) {
            PlaySoundFile(c.argument);
        } else if (c.word == QLatin1String("VOLUME")) {
            // A bare VOLUME has itself as argument, which is no number, so the volume stays.
            SetVolumeText(c.argument);
        } else if (!control) {
            continue;
        } else if (c.word == QLatin1String("VOLUME_UP")) {
            control->VolumeUp();
        } else if (c.word == QLatin1String("VOLUME_DOWN")) {
            control->VolumeDown();
        } else if (c.word == QLatin1String("MUTE")) {
            control->ToggleMute();
        } else if (c.word == QLatin1String("MUTE_MIC")) {
            control->ToggleMicMute();
        }
        // "NEXT" and any other word do nothing.
    }
}

void registerAudioListener()
{
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerAudio::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerAudio>(m); });
}
