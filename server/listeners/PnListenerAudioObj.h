#pragma once
// The audio listener: master volume, peak level and the two mutes as
// variables every 100 ms while it runs, and PLAY / VOLUME / MUTE commands.
//
// While its sound server can't be reached the listener is started but not
// Running (the Listeners Manager shows it offline); the control looks for
// the server by itself and Running comes back with it.
//
// Threads: Start, Stop, Update and the watch of the sound server on the
// main thread; ClientEvent on the connection threads. The control is
// shared, so a command that is under way keeps it alive through a Stop.
#include "server/listeners/AudioControl.h"
#include "server/listeners/PnListenerBaseObj.h"

#include <QTimer>
#include <memory>
#include <mutex>

class TPnListenerAudio final : public TPnListenerBase {
public:
    static constexpr const char *kClassName = "TPnListenerAudio";
    explicit TPnListenerAudio(TPnListenerMessenger *messenger);
    ~TPnListenerAudio() override;

    QString ClassName() const override { return QString::fromLatin1(kClassName); }
    pn::Json SaveToJSON() const override;
    void LoadFromJSON(const pn::Json &settings) override;
    void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                     const QString &param2, const QString &data) override;
    void Start() override;
    void Stop() override;
    void Update() override;

    QStringList Folders() const;
    void setFolders(const QStringList &folders);
    // The control while running; null otherwise.
    std::shared_ptr<TUiAudioControl> Control() const;

    void WriteVariableNames() const;
    // An integer text (blanks or fractions refuse it) sets the volume in percent.
    void SetVolumeText(const QString &text) const;
    void PlaySoundFile(const QString &fileName) const;

private:
    void followSoundServer();

    QStringList m_folders;
    bool m_started = false; // main thread: between Start and Stop
    std::unique_ptr<QTimer> m_watch; // main thread
    mutable std::mutex m_controlLock; // guards m_control only
    std::shared_ptr<TUiAudioControl> m_control;
};

void registerAudioListener();
