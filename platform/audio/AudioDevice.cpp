/*
 * Opens the audio device through a replaceable opener, or through PulseAudio when none is set.
 */
#include "platform/audio/AudioDevice.h"

namespace pn::platform {

namespace {
std::mutex g_openerLock;
AudioDeviceOpener g_opener;
} // namespace

std::unique_ptr<AudioDevice> openAudioDevice(QString *error)
{
    AudioDeviceOpener opener;
    {
        std::lock_guard lock(g_openerLock);
        // Copied so that the opener runs without the lock held.
        opener = g_opener;
    }
    return opener ? opener(error) : openPulseAudioDevice(error);
}

void setAudioDeviceOpener(AudioDeviceOpener opener)
{
    std::lock_guard lock(g_openerLock);
    g_opener = std::move(opener);
}

} // namespace pn::platform
