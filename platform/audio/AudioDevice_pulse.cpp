// The default output and microphone of a PulseAudio server, through the
// threaded main loop: every call takes the loop's lock, issues one request
// and waits for its answer, so callers on any thread are served in turn.
#include "platform/audio/AudioDevice.h"

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <QFile>

#include <cmath>
#include <string>
#include <vector>

namespace pn::platform {

namespace {

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

struct PortInfo {
    bool found = false;
    pa_cvolume volume{};
    bool mute = false;
    uint32_t volumeSteps = 0;
    bool isMonitor = false;
    std::string monitorSource;
};

class PulseAudioDevice final : public AudioDevice {
public:
    ~PulseAudioDevice() override;

    bool connect(QString *error, QString *micError);

    bool hasOutput() const override { return !m_sink.empty(); }
    bool hasMicrophone() const override { return !m_source.empty(); }
    std::optional<float> volume() override;
    bool setVolume(float scalar) override;
    bool stepVolume(bool up) override;
    std::optional<bool> muted() override;
    bool setMuted(bool on) override;
    std::optional<bool> micMuted() override;
    bool setMicMuted(bool on) override;
    std::optional<float> peak() override;
    bool playFile(const QString &path) override;

private:
    // Waits (loop lock held) until the operation is done.
    void wait(pa_operation *op);
    PortInfo sinkInfo();
    PortInfo sourceInfo(const std::string &name);
    bool setSinkVolume(pa_volume_t v, const pa_cvolume &current);
    void startMeter(const std::string &monitor);
    void endPlayer();

    static void signalLoop(pa_context *, void *self);
    static void signalSuccess(pa_context *, int, void *self);
    static void meterRead(pa_stream *s, size_t, void *self);
    static void playerWrite(pa_stream *s, size_t bytes, void *self);
    static void playerDrained(pa_stream *s, int, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::string m_sink;
    std::string m_source;

    pa_stream *m_meter = nullptr;
    float m_peak = 0.0f; // highest level since the last peak(); loop lock
    bool m_peakFresh = false;

    pa_stream *m_player = nullptr;
    std::vector<float> m_samples; // interleaved frames of the sound playing
    size_t m_written = 0;
    bool m_draining = false;
};

void PulseAudioDevice::signalLoop(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioDevice *>(self)->m_loop, 0);
}

void PulseAudioDevice::signalSuccess(pa_context *, int, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioDevice *>(self)->m_loop, 0);
}

void PulseAudioDevice::wait(pa_operation *op)
{
    if (!op)
        return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_loop);
    pa_operation_unref(op);
}

bool PulseAudioDevice::connect(QString *error, QString *micError)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return fail(QStringLiteral("can't create the sound server loop"));
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Panelon");
    if (!m_context)
        return fail(QStringLiteral("can't create a sound server context"));
    pa_context_set_state_callback(m_context, &PulseAudioDevice::signalLoop, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return fail(QStringLiteral("can't start the sound server loop"));

    LoopLock lock(m_loop);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return fail(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
        pa_threaded_mainloop_wait(m_loop);
    }

    struct Defaults {
        PulseAudioDevice *self;
        std::string sink, source;
    } defaults{this, {}, {}};
    wait(pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *u) {
            auto *d = static_cast<Defaults *>(u);
            if (info) {
                d->sink = info->default_sink_name ? info->default_sink_name : "";
                d->source = info->default_source_name ? info->default_source_name : "";
            }
            pa_threaded_mainloop_signal(d->self->m_loop, 0);
        },
        &defaults));

    m_sink = defaults.sink;
    const PortInfo sink = sinkInfo();
    if (m_sink.empty() || !sink.found) {
        m_sink.clear();
        return fail(QStringLiteral("no default sound output"));
    }
    const PortInfo source = defaults.source.empty() ? PortInfo{} : sourceInfo(defaults.source);
    if (source.found && !source.isMonitor) {
        m_source = defaults.source;
    } else if (micError) {
        *micError = QStringLiteral("no default microphone");
    }
    if (!sink.monitorSource.empty())
        startMeter(sink.monitorSource);
    return true;
}

PulseAudioDevice::~PulseAudioDevice()
{
    if (m_loop) {
        {
            LoopLock lock(m_loop);
            endPlayer();
            if (m_meter) {
                pa_stream_disconnect(m_meter);
                pa_stream_unref(m_meter);
                m_meter = nullptr;
            }
            if (m_context) {
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                pa_context_disconnect(m_context);
            }
        }
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context)
        pa_context_unref(m_context);
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

PortInfo PulseAudioDevice::sinkInfo()
{
    struct Query {
        PulseAudioDevice *self;
        PortInfo info;
    } q{this, {}};
    wait(pa_context_get_sink_info_by_name(
        m_context, m_sink.c_str(),
        [](pa_context *, const pa_sink_info *i, int, void *u) {
            auto *q = static_cast<Query *>(u);
            if (i) {
                q->info.found = true;
                q->info.volume = i->volume;
                q->info.mute = i->mute != 0;
                q->info.volumeSteps = i->n_volume_steps;
                q->info.monitorSource = i->monitor_source_name ? i->monitor_source_name : "";
            }
            pa_threaded_mainloop_signal(q->self->m_loop, 0);
        },
        &q));
    return q.info;
}

PortInfo PulseAudioDevice::sourceInfo(const std::string &name)
{
    struct Query {
        PulseAudioDevice *self;
        PortInfo info;
    } q{this, {}};
    wait(pa_context_get_source_info_by_name(
        m_context, name.c_str(),
        [](pa_context *, const pa_source_info *i, int, void *u) {
            auto *q = static_cast<Query *>(u);
            if (i) {
                q->info.found = true;
                q->info.mute = i->mute != 0;
                q->info.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
            }
            pa_threaded_mainloop_signal(q->self->m_loop, 0);
        },
        &q));
    return q.info;
}

std::optional<float> PulseAudioDevice::volume()
{
    if (m_sink.empty())
        return std::nullopt;
    LoopLock lock(m_loop);
    const PortInfo info = sinkInfo();
    if (!info.found)
        return std::nullopt;
    return float(pa_cvolume_max(&info.volume)) / float(PA_VOLUME_NORM);
}

bool PulseAudioDevice::setSinkVolume(pa_volume_t v, const pa_cvolume &current)
{
    pa_cvolume cv = current;
    if (cv.channels == 0)
        cv.channels = 2;
    pa_cvolume_set(&cv, cv.channels, v);
    wait(pa_context_set_sink_volume_by_name(m_context, m_sink.c_str(), &cv, &PulseAudioDevice::signalSuccess, this));
    return true;
}

bool PulseAudioDevice::setVolume(float scalar)
{
    if (m_sink.empty())
        return false;
    LoopLock lock(m_loop);
    const PortInfo info = sinkInfo();
    if (!info.found)
        return false;
    const float clamped = std::clamp(scalar, 0.0f, 1.0f);
    return setSinkVolume(pa_volume_t(std::lround(double(clamped) * PA_VOLUME_NORM)), info.volume);
}

bool PulseAudioDevice::stepVolume(bool up)
{
    if (m_sink.empty())
        return false;
    LoopLock lock(m_loop);
    const PortInfo info = sinkInfo();
    if (!info.found)
        return false;
    // A hardware volume with a few steps moves by one of them; a software
    // volume (tens of thousands of steps) by 2 %, as desktop keys do.
    const uint32_t steps = info.volumeSteps > 1 && info.volumeSteps <= 256 ? info.volumeSteps - 1 : 50;
    const int64_t step = std::max<int64_t>(1, PA_VOLUME_NORM / steps);
    const int64_t now = pa_cvolume_max(&info.volume);
    const int64_t next = std::clamp<int64_t>(now + (up ? step : -step), 0, PA_VOLUME_NORM);
    return setSinkVolume(pa_volume_t(next), info.volume);
}

std::optional<bool> PulseAudioDevice::muted()
{
    if (m_sink.empty())
        return std::nullopt;
    LoopLock lock(m_loop);
    const PortInfo info = sinkInfo();
    return info.found ? std::optional<bool>(info.mute) : std::nullopt;
}

bool PulseAudioDevice::setMuted(bool on)
{
    if (m_sink.empty())
        return false;
    LoopLock lock(m_loop);
    wait(pa_context_set_sink_mute_by_name(m_context, m_sink.c_str(), on, &PulseAudioDevice::signalSuccess, this));
    return true;
}

std::optional<bool> PulseAudioDevice::micMuted()
{
    if (m_source.empty())
        return std::nullopt;
    LoopLock lock(m_loop);
    const PortInfo info = sourceInfo(m_source);
    return info.found ? std::optional<bool>(info.mute) : std::nullopt;
}

bool PulseAudioDevice::setMicMuted(bool on)
{
    if (m_source.empty())
        return false;
    LoopLock lock(m_loop);
    wait(pa_context_set_source_mute_by_name(m_context, m_source.c_str(), on, &PulseAudioDevice::signalSuccess, this));
    return true;
}

void PulseAudioDevice::startMeter(const std::string &monitor)
{
    // A mono float stream at a low rate with peak detection: the server
    // sends one peak value per fragment, which is all a meter needs.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 25, 1};
    m_meter = pa_stream_new(m_context, "Panelon peak meter", &spec, nullptr);
    if (!m_meter)
        return;
    pa_stream_set_read_callback(m_meter, &PulseAudioDevice::meterRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = sizeof(float);
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_meter, monitor.c_str(), &attr, flags) < 0) {
        pa_stream_unref(m_meter);
        m_meter = nullptr;
    }
}

void PulseAudioDevice::meterRead(pa_stream *s, size_t, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    const void *data = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &length) < 0)
            return;
        if (length == 0)
            return;
        if (data) {
            const auto *f = static_cast<const float *>(data);
            for (size_t i = 0; i < length / sizeof(float); ++i)
                d->m_peak = std::max(d->m_peak, std::fabs(f[i]));
            d->m_peakFresh = true;
        }
        pa_stream_drop(s);
    }
}

std::optional<float> PulseAudioDevice::peak()
{
    if (!m_meter)
        return std::nullopt;
    LoopLock lock(m_loop);
    if (!m_peakFresh)
        return std::nullopt;
    const float p = std::min(m_peak, 1.0f);
    m_peak = 0.0f;
    m_peakFresh = false;
    return p;
}

void PulseAudioDevice::endPlayer()
{
    if (m_player) {
        pa_stream_set_write_callback(m_player, nullptr, nullptr);
        pa_stream_disconnect(m_player);
        pa_stream_unref(m_player);
        m_player = nullptr;
    }
    m_samples.clear();
    m_written = 0;
    m_draining = false;
}

void PulseAudioDevice::playerWrite(pa_stream *s, size_t bytes, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    const size_t left = (d->m_samples.size() - d->m_written) * sizeof(float);
    const size_t n = std::min(bytes, left) / sizeof(float) * sizeof(float);
    if (n > 0) {
        pa_stream_write(s, d->m_samples.data() + d->m_written, n, nullptr, 0, PA_SEEK_RELATIVE);
        d->m_written += n / sizeof(float);
    }
    if (d->m_written >= d->m_samples.size() && !d->m_draining) {
        d->m_draining = true;
        if (pa_operation *op = pa_stream_drain(s, &PulseAudioDevice::playerDrained, self))
            pa_operation_unref(op);
    }
}

void PulseAudioDevice::playerDrained(pa_stream *s, int, void *)
{
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
}

bool PulseAudioDevice::playFile(const QString &path)
{
    if (m_sink.empty())
        return false;
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return false;
    std::vector<float> samples;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(std::max(info.samplerate, 0)), uint8_t(std::clamp(info.channels, 0, 255))};
    if (info.frames > 0 && info.channels > 0 && pa_sample_spec_valid(&spec)) {
        samples.resize(size_t(info.frames) * size_t(info.channels));
        const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
        samples.resize(size_t(std::max<sf_count_t>(got, 0)) * size_t(info.channels));
    }
    sf_close(file);
    if (samples.empty())
        return false;

    LoopLock lock(m_loop);
    endPlayer();
    m_player = pa_stream_new(m_context, "Panelon sound", &spec, nullptr);
    if (!m_player)
        return false;
    m_samples = std::move(samples);
    pa_stream_set_write_callback(m_player, &PulseAudioDevice::playerWrite, this);
    if (pa_stream_connect_playback(m_player, m_sink.c_str(), nullptr, pa_stream_flags_t(0), nullptr, nullptr) < 0) {
        endPlayer();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<AudioDevice> openPulseAudioDevice(QString *error, QString *micError)
{
    auto device = std::make_unique<PulseAudioDevice>();
    if (!device->connect(error, micError))
        return nullptr;
    return device;
}

} // namespace pn::platform
