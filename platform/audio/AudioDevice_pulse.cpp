// The default output and microphone of a PulseAudio server, through the
// threaded main loop.
//
// Nothing here waits for the server. The set-up runs as a chain of
// callbacks on the loop's thread; afterwards the device keeps the last
// volume and mute states the server reported (it subscribes to their
// changes) and answers from them. Changes are sent without waiting for the
// reply and are taken into the kept state at once. A server that stops
// answering (stopped, deadlocked) thus leaves the last values in place,
// and the callers, which only take the loop's lock for a moment, go on.
//
// A connection that ends (the server restarted or crashed) or can't be
// made (no server yet) is tried again a second later, on the loop's thread,
// and a server that takes the connection but doesn't finish the set-up in
// a few seconds is left for a new try: the device follows its server for
// as long as it lives.
#include "platform/audio/AudioDevice.h"

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <QFile>

#include <cmath>
#include <string>
#include <vector>

namespace pn::platform {

namespace {

constexpr int kRetryMs = 1000;
// One deadline covers a whole attempt, from the connect to the last set-up answer; it is not
// renewed at each step.
constexpr int kSetupDeadlineMs = 5000;

// Holds the loop's lock for a scope, on the callers' threads. libpulse forbids taking it on the
// loop's own thread, so the callbacks below go without it.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// A request whose answer comes back to a callback: the operation itself
// is not kept.
void forget(pa_operation *op)
{
    // A null op means the request could not be made and its callback won't come; during set-up the
    // deadline then ends the attempt. Dropping the reference doesn't cancel an operation.
    if (op)
        pa_operation_unref(op);
}

class PulseAudioDevice final : public AudioDevice {
public:
    ~PulseAudioDevice() override;

    bool start(QString *error);

    Setup setup(QString *error, QString *micError) const override;
    bool reachable(QString *why) const override;
    bool hasOutput() const override;
    bool hasMicrophone() const override;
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
    // Everything below is guarded by the loop's lock; the callbacks run on
    // the loop's thread, which holds it while they run.
    bool outputReady() const { return m_setup == Setup::Ready && !m_down && m_sinkIndex != PA_INVALID_INDEX; }
    // The index alone is not enough: it is filled in before the set-up has finished.
    bool micReady() const { return m_setup == Setup::Ready && !m_down && m_sourceIndex != PA_INVALID_INDEX; }
    void fail(const std::string &why);
    void connectNow();
    void dropConnection();
    void lose(const std::string &why);
    enum class TimerFor { Nothing, Retry, SetupDeadline };
    void arm(int ms, TimerFor what);
    void disarm();
    void setVolumeTo(pa_volume_t v);
    void sendVolume();
    void startMeter(const std::string &monitor);
    void stopMeter();
    void endPlayer();

    static void timerFired(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);
    static void contextState(pa_context *c, void *self);
    static void serverInfo(pa_context *c, const pa_server_info *info, void *self);
    static void firstSinkInfo(pa_context *c, const pa_sink_info *info, int eol, void *self);
    static void firstSourceInfo(pa_context *c, const pa_source_info *info, int eol, void *self);
    static void sinkChanged(pa_context *c, const pa_sink_info *info, int eol, void *self);
    static void sourceChanged(pa_context *c, const pa_source_info *info, int eol, void *self);
    static void subscribed(pa_context *c, pa_subscription_event_type_t type, uint32_t index, void *self);
    static void meterRead(pa_stream *s, size_t, void *self);
    static void playerWrite(pa_stream *s, size_t bytes, void *self);
    static void playerDrained(pa_stream *s, int, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_context *m_context = nullptr; // the connection being made or in use
    pa_time_event *m_timer = nullptr;
    // One timer serves both purposes, and this tells timerFired() which of them it was armed for.
    TimerFor m_timerFor = TimerFor::Nothing;

    Setup m_setup = Setup::Pending; // of the current connection
    // Stays true through the new attempts and is cleared only when a context gets ready, so
    // reachable() doesn't flicker while retrying.
    bool m_down = false;            // the last connection ended or failed
    // Set by lose(), read at the end of connectNow() to see whether the attempt already failed
    // inside the connect call.
    bool m_attemptFailed = false;
    std::string m_why;              // why it is down
    std::string m_error;
    std::string m_micError;
    // Kept from serverInfo() until firstSinkInfo() has finished and can ask for the source.
    std::string m_defaultSource;

    // The name outlives the index: when the sink is removed the index becomes invalid, and the
    // name is what recognises it on its return.
    std::string m_sink;
    uint32_t m_sinkIndex = PA_INVALID_INDEX;
    pa_cvolume m_volume{};
    bool m_mute = false;
    uint32_t m_volumeSteps = 0;

    std::string m_source;
    uint32_t m_sourceIndex = PA_INVALID_INDEX;
    bool m_micMute = false;

    pa_stream *m_meter = nullptr;
    float m_peak = 0.0f; // highest level since the last peak()
    // Tells silence (a fresh level of 0) from no level having arrived.
    bool m_peakFresh = false;

    pa_stream *m_player = nullptr;
    std::vector<float> m_samples; // interleaved frames of the sound playing
    // Counts single floats, neither bytes nor frames: 100 stereo frames are 200.
    size_t m_written = 0;
    bool m_draining = false;
};

// Fails only when the loop can't be created or started. A first connection that fails is no error
// here, as lose() arms a retry that runs once the loop does.
bool PulseAudioDevice::start(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return fail(QStringLiteral("can't create the sound server loop"));
    m_api = pa_threaded_mainloop_get_api(m_loop);
    {
        LoopLock lock(m_loop);
        connectNow();
    }
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return fail(QStringLiteral("can't start the sound server loop"));
    return true;
}

// Sets the single timer to ms from now. Arming replaces what was pending, so a retry and a set-up
// deadline never wait at the same time.
void PulseAudioDevice::arm(int ms, TimerFor what)
{
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(ms) * PA_USEC_PER_MSEC);
    if (m_timer)
        m_api->time_restart(m_timer, &tv);
    else
        m_timer = m_api->time_new(m_api, &tv, &PulseAudioDevice::timerFired, this);
    m_timerFor = what;
}

void PulseAudioDevice::disarm()
{
    // A null time switches the event off but keeps it, so arm() can restart it later.
    if (m_timer)
        m_api->time_restart(m_timer, nullptr);
    m_timerFor = TimerFor::Nothing;
}

void PulseAudioDevice::timerFired(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    // Read before disarm() resets it. The disarming in turn comes before the calls below, because
    // both may arm the timer again.
    const TimerFor what = d->m_timerFor;
    d->disarm();
    if (what == TimerFor::Retry)
        d->connectNow();
    else if (what == TimerFor::SetupDeadline && d->m_setup == Setup::Pending)
        d->lose("the sound server did not answer within " + std::to_string(kSetupDeadlineMs / 1000) + " s");
}

// Lets go of the streams and the context and forgets what belonged to them. The streams go first,
// as they live on the context. The names of the sink and the source stay.
void PulseAudioDevice::dropConnection()
{
    endPlayer();
    stopMeter();
    if (m_context) {
        // Without this the disconnect would report the terminated state to contextState(), which
        // would take it for a lost connection and arm a retry.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_sinkIndex = PA_INVALID_INDEX;
    m_sourceIndex = PA_INVALID_INDEX;
    m_peak = 0.0f;
    m_peakFresh = false;
}

// A connection can't be used again once it ended: each try is a new one.
// The old one is let go here, outside its own callbacks.
void PulseAudioDevice::connectNow()
{
    dropConnection();
    m_setup = Setup::Pending;
    m_error.clear();
    m_micError.clear();
    // Must be reset before the connect below, which can call contextState(), and through it
    // lose(), before it returns.
    m_attemptFailed = false;
    m_context = pa_context_new(m_api, "Panelon");
    if (!m_context) {
        lose("can't create a sound server connection");
        return;
    }
    pa_context_set_state_callback(m_context, &PulseAudioDevice::contextState, this);
    // A null server name means the default server. The flag keeps libpulse from starting a server
    // itself when none runs.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        lose(pa_strerror(pa_context_errno(m_context)));
        return;
    }
    // If lose() ran inside the connect call, the retry is already armed. Arming the deadline over
    // it would turn the wait of 1 s into 5 s and then replace the real reason with a timeout.
    if (!m_attemptFailed)
        arm(kSetupDeadlineMs, TimerFor::SetupDeadline);
}

// Marks the connection as down and plans the next try. It may run inside a callback of the
// context, so it doesn't release the context or its streams: connectNow() does so when the timer
// fires. The invalid indexes and the Pending state make the public methods answer as without
// devices until then.
void PulseAudioDevice::lose(const std::string &why)
{
    m_attemptFailed = true;
    m_down = true;
    m_why = why;
    m_setup = Setup::Pending;
    m_sinkIndex = PA_INVALID_INDEX;
    m_sourceIndex = PA_INVALID_INDEX;
    arm(kRetryMs, TimerFor::Retry);
}

PulseAudioDevice::~PulseAudioDevice()
{
    // No loop means that start() never got as far as a timer or a context.
    if (!m_loop)
        return;
    {
        LoopLock lock(m_loop);
        // The timer and the context both belong to the loop, so they go before it does, and under
        // its lock because its thread may still be running.
        if (m_timer)
            m_api->time_free(m_timer);
        m_timer = nullptr;
        dropConnection();
    }
    // Called with the lock released: stopping waits for the loop's thread, which needs the lock to
    // finish.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// Ends the set-up of this connection without a new try, unlike lose(): the connection stays open,
// the deadline is switched off, and setup() reports Failed until another connection is made.
// Outside Pending it does nothing.
void PulseAudioDevice::fail(const std::string &why)
{
    if (m_setup == Setup::Pending) {
        m_setup = Setup::Failed;
        m_error = why;
        disarm();
    }
}

void PulseAudioDevice::contextState(pa_context *c, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    // A context that has been replaced must not change the state of its successor. The other
    // callbacks that take a context begin with the same test.
    if (c != d->m_context)
        return;
    const pa_context_state_t state = pa_context_get_state(c);
    // The server can be reached from here on, but the set-up stays Pending until the chain of
    // queries ends in firstSourceInfo(). The states on the way to ready need no action; failed and
    // terminated ones lead to a retry.
    if (state == PA_CONTEXT_READY) {
        d->m_down = false;
        d->m_why.clear();
        forget(pa_context_get_server_info(c, &PulseAudioDevice::serverInfo, self));
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        d->lose(pa_strerror(pa_context_errno(c)));
    }
}

void PulseAudioDevice::serverInfo(pa_context *c, const pa_server_info *info, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    if (c != d->m_context)
        return;
    // A failed query comes with a null info and ends up as an empty name, just like a server
    // without a default sink.
    const std::string sink = info && info->default_sink_name ? info->default_sink_name : "";
    d->m_defaultSource = info && info->default_source_name ? info->default_source_name : "";
    if (sink.empty()) {
        d->fail("no default sound output");
        return;
    }
    forget(pa_context_get_sink_info_by_name(c, sink.c_str(), &PulseAudioDevice::firstSinkInfo, self));
}

// Runs twice for a sink that is found: first with its info, then with a null info and eol above 0.
// The first call stores the state, the second moves the chain on to the microphone. On an error
// there is one call, with eol below 0.
void PulseAudioDevice::firstSinkInfo(pa_context *c, const pa_sink_info *info, int eol, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    if (c != d->m_context)
        return;
    if (info) {
        d->m_sink = info->name;
        d->m_sinkIndex = info->index;
        d->m_volume = info->volume;
        d->m_mute = info->mute != 0;
        d->m_volumeSteps = info->n_volume_steps;
        if (info->monitor_source_name)
            d->startMeter(info->monitor_source_name);
        return;
    }
    if (eol < 0 || d->m_sinkIndex == PA_INVALID_INDEX) {
        d->fail("no default sound output");
        return;
    }
    // Without a default source there is nothing to ask, so the next step is called directly, in
    // the form its closing call would have.
    if (d->m_defaultSource.empty()) {
        firstSourceInfo(c, nullptr, 1, self);
        return;
    }
    forget(pa_context_get_source_info_by_name(c, d->m_defaultSource.c_str(), &PulseAudioDevice::firstSourceInfo, self));
}

void PulseAudioDevice::firstSourceInfo(pa_context *c, const pa_source_info *info, int, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    if (c != d->m_context)
        return;
    if (info) {
        // The monitor of an output is no microphone.
        if (info->monitor_of_sink == PA_INVALID_INDEX) {
            d->m_source = info->name;
            d->m_sourceIndex = info->index;
            d->m_micMute = info->mute != 0;
        }
        return;
    }
    // A missing microphone doesn't fail the set-up: the device gets Ready with an output alone,
    // and only m_micError tells of it.
    if (d->m_sourceIndex == PA_INVALID_INDEX)
        d->m_micError = "no default microphone";
    // Subscribed only now, as subscribed() compares the events with the indexes that the queries
    // have just filled in.
    pa_context_set_subscribe_callback(c, &PulseAudioDevice::subscribed, self);
    forget(pa_context_subscribe(c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
                                nullptr, nullptr));
    if (d->m_setup == Setup::Pending) {
        d->m_setup = Setup::Ready;
        d->disarm();
    }
}

void PulseAudioDevice::subscribed(pa_context *c, pa_subscription_event_type_t type, uint32_t index, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    if (c != d->m_context)
        return;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A device that went (a headset unplugged) comes back under a new
    // index: a new one is looked at by the name it had.
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        // Say sink 3 is removed: its index becomes invalid, its name stays. When sink 7 appears,
        // its info is requested, and sinkChanged() adopts it only if it has that name. Sinks with
        // other names are left alone.
        if (index == d->m_sinkIndex && what == PA_SUBSCRIPTION_EVENT_REMOVE)
            d->m_sinkIndex = PA_INVALID_INDEX;
        else if (index == d->m_sinkIndex || (d->m_sinkIndex == PA_INVALID_INDEX && what == PA_SUBSCRIPTION_EVENT_NEW))
            forget(pa_context_get_sink_info_by_index(c, index, &PulseAudioDevice::sinkChanged, self));
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        // A new source is looked at only if a microphone was found before, since otherwise there
        // is no name to compare it with.
        if (index == d->m_sourceIndex && what == PA_SUBSCRIPTION_EVENT_REMOVE)
            d->m_sourceIndex = PA_INVALID_INDEX;
        else if (index == d->m_sourceIndex
                 || (d->m_sourceIndex == PA_INVALID_INDEX && !d->m_source.empty() && what == PA_SUBSCRIPTION_EVENT_NEW))
            forget(pa_context_get_source_info_by_index(c, index, &PulseAudioDevice::sourceChanged, self));
    }
}

void PulseAudioDevice::sinkChanged(pa_context *c, const pa_sink_info *info, int, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    if (c != d->m_context)
        return;
    // The index is tested again because the answer comes later than the event: another sink may
    // have been adopted meanwhile.
    if (info && d->m_sinkIndex == PA_INVALID_INDEX && info->name && info->name == d->m_sink) {
        d->m_sinkIndex = info->index;
        // The old meter was bound to the monitor of the sink that went, so a new one is needed.
        d->stopMeter();
        if (info->monitor_source_name)
            d->startMeter(info->monitor_source_name);
    }
    // Comes after the adoption, so a sink just adopted also gets its state here. An answer about
    // any other sink is dropped. The server's report overwrites values that the setters put in
    // earlier.
    if (info && info->index == d->m_sinkIndex) {
        d->m_volume = info->volume;
        d->m_mute = info->mute != 0;
        d->m_volumeSteps = info->n_volume_steps;
    }
}

void PulseAudioDevice::sourceChanged(pa_context *c, const pa_source_info *info, int, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    if (c != d->m_context)
        return;
    // Adopts a returned microphone by name, as sinkChanged() does for the output; the test below
    // then takes its mute state.
    if (info && d->m_sourceIndex == PA_INVALID_INDEX && info->name && info->name == d->m_source)
        d->m_sourceIndex = info->index;
    if (info && info->index == d->m_sourceIndex)
        d->m_micMute = info->mute != 0;
}

AudioDevice::Setup PulseAudioDevice::setup(QString *error, QString *micError) const
{
    LoopLock lock(m_loop);
    // Both texts are emptied at the start of each attempt, so an empty one means that nothing has
    // failed in the current one.
    if (error)
        *error = QString::fromStdString(m_error);
    if (micError)
        *micError = QString::fromStdString(m_micError);
    return m_setup;
}

bool PulseAudioDevice::reachable(QString *why) const
{
    LoopLock lock(m_loop);
    // While the server can be reached, *why is left as it was.
    if (m_down && why)
        *why = QString::fromStdString(m_why);
    return !m_down;
}

bool PulseAudioDevice::hasOutput() const
{
    LoopLock lock(m_loop);
    return outputReady();
}

bool PulseAudioDevice::hasMicrophone() const
{
    LoopLock lock(m_loop);
    return micReady();
}

std::optional<float> PulseAudioDevice::volume()
{
    LoopLock lock(m_loop);
    if (!outputReady())
        return std::nullopt;
    // PA_VOLUME_NORM is 65536, or 100 %. Channels at 65536 and 32768 give 1.0; a volume that a
    // mixer raised higher gives more than 1.
    return float(pa_cvolume_max(&m_volume)) / float(PA_VOLUME_NORM);
}

void PulseAudioDevice::sendVolume()
{
    // Needs a valid context and sink index, so callers check outputReady() first.
    forget(pa_context_set_sink_volume_by_index(m_context, m_sinkIndex, &m_volume, nullptr, nullptr));
}

// The loudest channel becomes v and the others keep their share of it, so
// a left/right balance survives (all channels silent have none to keep).
void PulseAudioDevice::setVolumeTo(pa_volume_t v)
{
    // A volume that isn't valid has no channels to scale, so two channels at v take its place.
    // Otherwise, scaling 40000 and 20000 to 60000 gives 60000 and 30000.
    if (!pa_cvolume_valid(&m_volume))
        pa_cvolume_set(&m_volume, 2, v);
    else
        pa_cvolume_scale(&m_volume, v);
    sendVolume();
}

bool PulseAudioDevice::setVolume(float scalar)
{
    LoopLock lock(m_loop);
    if (!outputReady())
        return false;
    // Unlike a mixer, this setter never goes above 100 %: 0.5 becomes 32768, and 1.7 becomes
    // 65536.
    const float clamped = std::clamp(scalar, 0.0f, 1.0f);
    setVolumeTo(pa_volume_t(std::lround(double(clamped) * PA_VOLUME_NORM)));
    return true;
}

bool PulseAudioDevice::stepVolume(bool up)
{
    LoopLock lock(m_loop);
    if (!outputReady())
        return false;
    // A hardware volume with a few steps moves by one of them; a software
    // volume (tens of thousands of steps) by 2 %, as desktop keys do.
    const uint32_t steps = m_volumeSteps > 1 && m_volumeSteps <= 256 ? m_volumeSteps - 1 : 50;
    // With 32 hardware levels there are 31 steps between them, each 65536 / 31 = 2114. A software
    // volume moves by 65536 / 50 = 1310, so a step up from 65000 stops at 65536.
    const int64_t step = std::max<int64_t>(1, PA_VOLUME_NORM / steps);
    const int64_t now = pa_cvolume_valid(&m_volume) ? pa_cvolume_max(&m_volume) : 0;
    // A volume a mixer raised above 100 % stays where it is on a step up.
    const int64_t next = up ? std::max(now, std::min<int64_t>(now + step, PA_VOLUME_NORM)) : std::max<int64_t>(now - step, 0);
    // At a limit nothing is sent, but the result is still true: it tells that there is an output,
    // not that the volume moved.
    if (next != now)
        setVolumeTo(pa_volume_t(next));
    return true;
}

std::optional<bool> PulseAudioDevice::muted()
{
    LoopLock lock(m_loop);
    return outputReady() ? std::optional<bool>(m_mute) : std::nullopt;
}

bool PulseAudioDevice::setMuted(bool on)
{
    LoopLock lock(m_loop);
    if (!outputReady())
        return false;
    // Kept before the server replies, so a muted() that follows at once already sees it and a
    // quick second toggle works.
    m_mute = on;
    forget(pa_context_set_sink_mute_by_index(m_context, m_sinkIndex, on, nullptr, nullptr));
    return true;
}

std::optional<bool> PulseAudioDevice::micMuted()
{
    LoopLock lock(m_loop);
    return micReady() ? std::optional<bool>(m_micMute) : std::nullopt;
}

bool PulseAudioDevice::setMicMuted(bool on)
{
    LoopLock lock(m_loop);
    if (!micReady())
        return false;
    m_micMute = on;
    forget(pa_context_set_source_mute_by_index(m_context, m_sourceIndex, on, nullptr, nullptr));
    return true;
}

void PulseAudioDevice::startMeter(const std::string &monitor)
{
    // A mono float stream at a low rate with peak detection: the server
    // sends one peak value per fragment, which is all a meter needs.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 25, 1};
    m_meter = pa_stream_new(m_context, "Panelon peak meter", &spec, nullptr);
    // A meter that can't be made leaves m_meter null: peak() then gives no level, and the rest of
    // the device works on.
    if (!m_meter)
        return;
    pa_stream_set_read_callback(m_meter, &PulseAudioDevice::meterRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // A fragment of one float is one value; at a rate of 25 that makes a new level about every 40
    // ms.
    attr.fragsize = sizeof(float);
    // The stream may not be moved to another source, so the level remains that of this sink's
    // monitor.
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_meter, monitor.c_str(), &attr, flags) < 0) {
        pa_stream_unref(m_meter);
        m_meter = nullptr;
    }
}

void PulseAudioDevice::stopMeter()
{
    if (!m_meter)
        return;
    // Removed first, so that no read reaches this object once the stream is being taken down.
    pa_stream_set_read_callback(m_meter, nullptr, nullptr);
    pa_stream_disconnect(m_meter);
    pa_stream_unref(m_meter);
    m_meter = nullptr;
}

void PulseAudioDevice::meterRead(pa_stream *s, size_t, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    const void *data = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &length) < 0)
            return;
        // Nothing is buffered, so there is no fragment to drop either.
        if (length == 0)
            return;
        // Null data with a length is a hole in the stream. It has no level but must still be
        // dropped, or the loop would find it again.
        if (data) {
            const auto *f = static_cast<const float *>(data);
            // The highest level is kept until peak() collects it, so a short burst between two
            // calls isn't missed.
            for (size_t i = 0; i < length / sizeof(float); ++i)
                d->m_peak = std::max(d->m_peak, std::fabs(f[i]));
            d->m_peakFresh = true;
        }
        pa_stream_drop(s);
    }
}

std::optional<float> PulseAudioDevice::peak()
{
    LoopLock lock(m_loop);
    if (!m_meter || !m_peakFresh)
        return std::nullopt;
    // Float samples can exceed 1, so the level is capped. After levels of 0.2, 0.7 and 0.4 a call
    // returns 0.7, and the next one nullopt until another level arrives.
    const float p = std::min(m_peak, 1.0f);
    m_peak = 0.0f;
    m_peakFresh = false;
    return p;
}

void PulseAudioDevice::endPlayer()
{
    if (m_player) {
        // Cleared before the samples are, since playerWrite() reads them.
        pa_stream_set_write_callback(m_player, nullptr, nullptr);
        pa_stream_disconnect(m_player);
        pa_stream_unref(m_player);
        m_player = nullptr;
    }
    // Also done when there is no stream, so the next sound always starts from an empty state.
    m_samples.clear();
    m_written = 0;
    m_draining = false;
}

void PulseAudioDevice::playerWrite(pa_stream *s, size_t bytes, void *self)
{
    auto *d = static_cast<PulseAudioDevice *>(self);
    const size_t left = (d->m_samples.size() - d->m_written) * sizeof(float);
    // Rounded down to whole floats. With 1000 samples, 900 of them written, and 4096 bytes asked
    // for, 400 bytes are left: they are sent, m_written becomes 1000 and the drain below starts.
    const size_t n = std::min(bytes, left) / sizeof(float) * sizeof(float);
    if (n > 0) {
        // With no free callback libpulse copies the data, so the samples may be cleared while the
        // server still plays them.
        pa_stream_write(s, d->m_samples.data() + d->m_written, n, nullptr, 0, PA_SEEK_RELATIVE);
        d->m_written += n / sizeof(float);
    }
    // The flag keeps a further write request, which then has nothing to send, from asking for a
    // second drain.
    if (d->m_written >= d->m_samples.size() && !d->m_draining) {
        d->m_draining = true;
        forget(pa_stream_drain(s, &PulseAudioDevice::playerDrained, self));
    }
}

void PulseAudioDevice::playerDrained(pa_stream *s, int, void *)
{
    // Only disconnects: the stream's reference and the samples stay until endPlayer() runs, for
    // the next sound or when the connection is dropped.
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
}

// Decodes the whole file between two short holds of the lock, so a long file stops neither the
// callbacks nor other callers. The first check saves the decoding when there is no output; the
// second is needed because the output can go meanwhile.
bool PulseAudioDevice::playFile(const QString &path)
{
    {
        LoopLock lock(m_loop);
        if (!outputReady())
            return false;
    }
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return false;
    std::vector<float> samples;
    // Brings the file's numbers into the range of the fields, so they can't wrap round into a
    // valid-looking format: 300 channels become 255, which the check below refuses, where a plain
    // cast would give 44.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(std::max(info.samplerate, 0)), uint8_t(std::clamp(info.channels, 0, 255))};
    if (info.frames > 0 && info.channels > 0 && pa_sample_spec_valid(&spec)) {
        samples.resize(size_t(info.frames) * size_t(info.channels));
        const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
        // A file can hold fewer frames than its header says: if 400 of 1000 stereo frames are
        // read, 800 floats remain. An error counts as none.
        samples.resize(size_t(std::max<sf_count_t>(got, 0)) * size_t(info.channels));
    }
    sf_close(file);
    // Also catches a format that was refused above, as nothing was read then.
    if (samples.empty())
        return false;

    LoopLock lock(m_loop);
    if (!outputReady())
        return false;
    // The sound playing before ends only now, so a file that can't be decoded doesn't interrupt
    // it.
    endPlayer();
    m_player = pa_stream_new(m_context, "Panelon sound", &spec, nullptr);
    if (!m_player)
        return false;
    // In place before the stream connects, as the server's first request for data makes
    // playerWrite() read them.
    m_samples = std::move(samples);
    pa_stream_set_write_callback(m_player, &PulseAudioDevice::playerWrite, this);
    // Names the sink, so the sound goes to the output whose volume and mute this device controls.
    if (pa_stream_connect_playback(m_player, m_sink.c_str(), nullptr, pa_stream_flags_t(0), nullptr, nullptr) < 0) {
        endPlayer();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<AudioDevice> openPulseAudioDevice(QString *error)
{
    auto device = std::make_unique<PulseAudioDevice>();
    // On failure the half-made device is destroyed here, and its destructor copes with a loop that
    // was never created.
    if (!device->start(error))
        return nullptr;
    return device;
}

} // namespace pn::platform
