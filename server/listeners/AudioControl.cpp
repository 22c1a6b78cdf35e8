/*
 * Controls the sound output and microphone through a platform device and reports their state as
 * name/value lines. Setup may take several calls: ready() asks the device each time and logs the
 * outcome once. Connected() watches the sound server and, when it is lost, resets that record so
 * that the next setup is logged anew.
 */
#include "server/listeners/AudioControl.h"
#include "common/LogFile.h"
#include "common/NumberText.h"

#include <cmath>

TUiAudioControl::TUiAudioControl()
{
    PnLog().Debug(QStringLiteral("Preparing audio access."));
    QString error;
    m_device = pn::platform::openAudioDevice(&error);
    // Without a device the failure is recorded at once. The other methods cope with a null
    // m_device, so the object stays usable.
    if (!m_device) {
        m_setupLogged = true;
        m_failed = true;
        PnLog().Debug(QStringLiteral("Default Audio Device [ERROR] ") + error);
        PnLog().Info(QStringLiteral("#207 Failed to setup audio access"));
        return;
    }
    ready();
}

// True only when setup is complete. A pending setup is neither logged nor counted as failed, so
// callers can simply ask again later.
bool TUiAudioControl::ready()
{
    if (!m_device)
        return false;
    QString error, micError;
    const auto setup = m_device->setup(&error, &micError);
    if (setup == pn::platform::AudioDevice::Setup::Pending)
        return false;
    // The atomic exchange lets only one caller log the outcome, even if several threads ask at
    // once.
    if (!m_setupLogged.exchange(true)) {
        if (setup == pn::platform::AudioDevice::Setup::Failed) {
            m_failed = true;
            PnLog().Debug(QStringLiteral("Default Audio Device [ERROR] ") + error);
            PnLog().Info(QStringLiteral("#207 Failed to setup audio access"));
        } else {
            // A microphone error is only noted; it does not make the setup fail.
            if (!micError.isEmpty())
                PnLog().Debug(QStringLiteral("Default Mic [ERROR] ") + micError);
            PnLog().Debug(QStringLiteral("Audio access [OK]"));
        }
    }
    return setup == pn::platform::AudioDevice::Setup::Ready;
}

bool TUiAudioControl::Connected()
{
    if (!m_device)
        return true;
    QString why;
    const bool up = m_device->reachable(&why);
    // Only a change of state is logged, so regular polling does not fill the log.
    if (up == m_connected)
        return up;
    m_connected = up;
    if (up) {
        PnLog().Info(QStringLiteral("Sound server reachable again"));
    } else {
        PnLog().Info(QStringLiteral("Sound server not reachable: ") + why + QStringLiteral("; trying again every second"));
        // The server that comes back is set up anew: its outcome is news.
        m_failed = false;
        // Reset after m_failed: the other way round, a failure just recorded by ready() on another
        // thread could be wiped.
        m_setupLogged = false;
    }
    return up;
}

bool TUiAudioControl::Failed()
{
    // Moves a pending setup along first, so the answer reflects its latest outcome.
    ready();
    return m_failed.load();
}

TUiAudioControl::~TUiAudioControl()
{
    PnLog().Info(QStringLiteral("Closing Audio Controller"));
}

QString TUiAudioControl::FloatText(float value)
{
    return pn::formatNumber(double(value));
}

QString TUiAudioControl::VolumeText(float scalar)
{
    const float percent = scalar * 100.0f;
    // Rounds to two decimals: 0.45678 becomes 45.678 percent and then 45.68.
    return pn::formatNumber(std::round(double(percent) * 100.0) / 100.0);
}

QString TUiAudioControl::BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void TUiAudioControl::SetVolume(double percent)
{
    if (!m_device)
        return;
    // Out-of-range requests are limited, so 150 sets full volume and -5 sets zero.
    const double p = std::clamp(percent, 0.0, 100.0);
    m_device->setVolume(float(p / 100.0));
}

void TUiAudioControl::VolumeUp()
{
    if (m_device)
        m_device->stepVolume(true);
}

void TUiAudioControl::VolumeDown()
{
    if (m_device)
        m_device->stepVolume(false);
}

void TUiAudioControl::ToggleMute()
{
    if (!m_device)
        return;
    // With no reading of the current state there is nothing to invert, so the mute is left alone.
    if (auto on = m_device->muted())
        m_device->setMuted(!*on);
}

void TUiAudioControl::ToggleMicMute()
{
    if (!m_device || !m_device->hasMicrophone())
        return;
    if (auto on = m_device->micMuted())
        m_device->setMicMuted(!*on);
}

// Gives the peak times 100, so 0.5 reads as 50. When there is no reading, or it throws, the last
// one is repeated.
float TUiAudioControl::GetPeak()
{
    if (!m_device)
        return m_lastPeak.load();
    try {
        if (auto p = m_device->peak()) {
            const float reading = *p * 100.0f;
            m_lastPeak.store(reading);
            return reading;
        }
    } catch (const std::exception &e) {
        PnLog().WriteLine(QStringLiteral("Get Peak Error: ") + QString::fromUtf8(e.what()));
    }
    return m_lastPeak.load();
}

void TUiAudioControl::GetAudioVariables(Lines &list)
{
    try {
        // Added before the ready() check, so the peak line is present even while setup is pending.
        list.append({QStringLiteral("system.peak_value"), FloatText(GetPeak())});
        if (!ready())
            return;
        std::optional<float> volume;
        if (m_device->hasOutput()) {
            if (auto mute = m_device->muted())
                list.append({QStringLiteral("system.mute"), BoolText(*mute)});
            volume = m_device->volume();
        }
        if (m_device->hasMicrophone())
            if (auto mic = m_device->micMuted())
                list.append({QStringLiteral("system.mute_mic"), BoolText(*mic)});
        // Volume is read along with the output's mute state but listed last, after the microphone;
        // without a reading the line is left out.
        if (volume)
            list.append({QStringLiteral("system.volume"), VolumeText(*volume)});
    } catch (const std::exception &e) {
        PnLog().WriteLine(QStringLiteral("GetAudioVariables: ") + QString::fromUtf8(e.what()));
    }
}

bool TUiAudioControl::PlayFile(const QString &path)
{
    return m_device && m_device->playFile(path);
}
