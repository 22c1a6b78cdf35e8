#pragma once
// The audio listener's hold on the PC's default output and microphone.
// A missing sound server or output fails the whole control (logged once
// per set-up); a missing microphone loses only the microphone mute.
// Every operation may be called from any thread and returns at once: the
// device sets itself up in the background and answers from the last
// values its sound server reported, so a hung server never stalls the
// caller. The set-up's outcome is logged once, when it is first seen, and
// again after each return of a sound server that went away.
#include "platform/audio/AudioDevice.h"

#include <QList>
#include <QPair>
#include <QString>
#include <atomic>

class TUiAudioControl {
public:
    using Lines = QList<QPair<QString, QString>>;

    TUiAudioControl();
    ~TUiAudioControl(); // logs "Closing Audio Controller"
    TUiAudioControl(const TUiAudioControl &) = delete;
    TUiAudioControl &operator=(const TUiAudioControl &) = delete;

    // True once the set-up is known to have failed.
    bool Failed();
    // Whether the sound server can be reached; a control without a device
    // has nothing to follow and counts as connected. Logs the server's loss
    // and its return once each. Main thread.
    bool Connected();
    bool HasMicrophone() const { return m_device && m_device->hasMicrophone(); }

    // percent is clamped to 0 .. 100.
    void SetVolume(double percent);
    void VolumeUp();
    void VolumeDown();
    void ToggleMute();
    void ToggleMicMute();
    // Peak level × 100; the last reading when no new one can be taken.
    float GetPeak();
    // Sets system.peak_value, system.mute, system.mute_mic and
    // system.volume, in this order, leaving out what has no device.
    void GetAudioVariables(Lines &list);
    bool PlayFile(const QString &path);

    // The texts the listener reports: single-precision products shown as
    // doubles with up to 15 significant digits, "True" / "False".
    static QString FloatText(float value);
    static QString BoolText(bool value);
    // The volume in percent, rounded to the hundredth: the sound server
    // keeps a volume in steps of 1/65536, so a volume set to 40 % would
    // otherwise read back as 39.9993896484375.
    static QString VolumeText(float scalar);

private:
    // Logs the set-up's outcome the first time it is known; true when the
    // device is ready.
    bool ready();

    std::unique_ptr<pn::platform::AudioDevice> m_device;
    std::atomic<float> m_lastPeak{0.0f};
    std::atomic<bool> m_setupLogged{false};
    std::atomic<bool> m_failed{false};
    bool m_connected = true; // main thread
};
