#pragma once
// The PC's default sound output and microphone: volume, mute, peak level,
// microphone mute, and playing sound files.
//
// Every operation may be called from any thread, several at once, and
// returns at once: a device that talks to a sound server answers from the
// last values the server reported and sends changes without waiting for
// them, so a server that hangs never holds up the caller. A sound server
// that goes away (restarted, crashed, not started yet) is looked for again
// by the device itself, about once a second.
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pn::platform {

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // A device sets itself up in the background; until it is Ready it has
    // no output and no microphone. *error and *micError (when given) tell
    // why the set-up failed and why there is no microphone. Each return of
    // the sound server sets the device up anew (Pending again meanwhile).
    enum class Setup { Pending, Ready, Failed };
    virtual Setup setup(QString *error, QString *micError) const = 0;
    // False while the sound server can't be reached; *why (when given)
    // then tells why.
    virtual bool reachable(QString *why) const = 0;

    virtual bool hasOutput() const = 0;     // volume, mute and meter of the default output
    virtual bool hasMicrophone() const = 0; // the default input, when it is a real one

    // Master volume as a scalar 0 .. 1 (linear, as the sound server shows
    // it): the loudest channel's. Setting it scales every channel, so the
    // balance between them stays.
    virtual std::optional<float> volume() = 0;
    virtual bool setVolume(float scalar) = 0;
    // One volume step of the output up or down. A step up stops at 1 and
    // never lowers a volume that a mixer set above it; a step down stops at 0.
    virtual bool stepVolume(bool up) = 0;
    virtual std::optional<bool> muted() = 0;
    virtual bool setMuted(bool on) = 0;
    virtual std::optional<bool> micMuted() = 0;
    virtual bool setMicMuted(bool on) = 0;
    // The highest level 0 .. 1 of the output since the last call; nullopt
    // when no new level has arrived.
    virtual std::optional<float> peak() = 0;
    // Plays a sound file in the background, ending the one playing before;
    // false when the file can't be decoded or played.
    virtual bool playFile(const QString &path) = 0;
};

// Opens the default devices of the PulseAudio server (also PipeWire's).
// Returns before the server has answered: the device reports its set-up
// through setup(). Null with the reason in *error only when no connection
// can even be started.
std::unique_ptr<AudioDevice> openPulseAudioDevice(QString *error);

// Keeps what it is told; for tests.
class RecordingAudioDevice final : public AudioDevice {
public:
    Setup setup(QString *, QString *) const override { return Setup::Ready; }
    bool reachable(QString *) const override { return true; }
    bool hasOutput() const override { return true; }
    bool hasMicrophone() const override { return microphone; }
    std::optional<float> volume() override { return level; }
    bool setVolume(float scalar) override { level = scalar; return true; }
    bool stepVolume(bool up) override
    {
        level = up ? std::max(level, std::min(level + 0.02f, 1.0f)) : std::max(level - 0.02f, 0.0f);
        return true;
    }
    std::optional<bool> muted() override { return mute; }
    bool setMuted(bool on) override { mute = on; return true; }
    std::optional<bool> micMuted() override { return microphone ? std::optional<bool>(micMute) : std::nullopt; }
    bool setMicMuted(bool on) override { micMute = on; return microphone; }
    std::optional<float> peak() override { return peakLevel; }
    bool playFile(const QString &path) override
    {
        std::lock_guard lock(m_lock);
        played.append(path);
        return true;
    }
    QStringList playedFiles()
    {
        std::lock_guard lock(m_lock);
        return played;
    }

    float level = 0.5f;
    bool mute = false;
    bool microphone = true;
    bool micMute = false;
    std::optional<float> peakLevel;

private:
    std::mutex m_lock;
    QStringList played;
};

// How the audio listener opens its device: PulseAudio unless replaced.
using AudioDeviceOpener = std::function<std::unique_ptr<AudioDevice>(QString *error)>;
std::unique_ptr<AudioDevice> openAudioDevice(QString *error);
// Replaces the opener; an empty one restores PulseAudio.
void setAudioDeviceOpener(AudioDeviceOpener opener);

} // namespace pn::platform
