/*
 * Tests the audio listener, first with a recording device in place of the sound system and then
 * against PulseAudio servers. Commands enter through ClientEvent as lines of text, and the state
 * of the device leaves through Update as system.* variables, which an event callback collects. A
 * listener gets its device from the opener set with setAudioDeviceOpener, so a test sets that
 * before Start. A server carries out changes some time after the call returns, so those tests poll
 * pactl or the variables until the value shows or time runs out. PULSE_SERVER chooses the server
 * for the whole process and is therefore put back afterwards.
 */
#include "server/listeners/PnListenerAudioObj.h"
#include "server/core/PnProtocol.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "server/listeners/ListenerKinds.h"
#include "common/LogFile.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpawnedProcess.h"
#include "support/ServiceRequirement.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QElapsedTimer>
#include <cmath>
#include <iostream>
#include <map>

using pn::platform::RecordingAudioDevice;

namespace {

// Gives each test its own log, variables folder and messenger. Variable events are appended to
// reported in the order they come, repeats included, so a test can check both order and format.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PnLog().setFileName(logDir.file(QStringLiteral("log.txt")));
        messenger.VariablesFolder = vars.path();
        messenger.OnListenerEvent = [this](const QString &, const QString &, int t, const QString &n, const QString &v) {
            if (t == EVENT_SET_VARIABLE)
                reported.append({n, v});
        };
    }
    void TearDown() override
    {
        // The opener set by useRecording holds a pointer to this fixture, which is about to be
        // destroyed, so it must not stay in place for the next test.
        pn::platform::setAudioDeviceOpener({});
        PnLog().setFileName(QString());
        if (pulseServerSet) {
            // A null value means the variable was not set before, which is different from being
            // set to an empty text, so it is removed.
            if (oldPulseServer.isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", oldPulseServer);
        }
    }
    // Points every connection made from here on at that server.
    void usePulseServer(const pntest::PrivatePulseAudio &pulse)
    {
        // Saved on the first call alone; a second call would otherwise take the test's own server
        // for the old value.
        if (!pulseServerSet)
            oldPulseServer = qgetenv("PULSE_SERVER");
        pulseServerSet = true;
        qputenv("PULSE_SERVER", pulse.server().toUtf8());
    }
    // Empties reported first, so that reportedValue, which returns the first match, finds the
    // reading of this round and not an older one.
    void update(TPnListenerAudio &a)
    {
        reported.clear();
        a.Update();
    }
    // Gives a null string when the variable was not reported, which callers test with isEmpty().
    QString reportedValue(const QString &name) const
    {
        for (const auto &[n, v] : reported)
            if (n == name)
                return v;
        return QString();
    }
    // Makes the listener open a recording device; returns it.
    RecordingAudioDevice *useRecording(bool microphone = true)
    {
        // The opener runs when the listener opens its device, so the device field is null until
        // Start. The listener's side owns the object; the raw pointer kept here is good while that
        // owner lives, and another opening replaces it.
        pn::platform::setAudioDeviceOpener([this, microphone](QString *) {
            auto d = std::make_unique<RecordingAudioDevice>();
            d->microphone = microphone;
            device = d.get();
            return d;
        });
        return nullptr;
    }
    QString log() const { return QString::fromUtf8(logDir.read(QStringLiteral("log.txt"))); }
    static void press(TPnListenerAudio &a, const QString &data)
    {
        a.ClientEvent(QStringLiteral("C"), CLIENT_KEYPRESS, QString(), QString(), QString(), data);
    }

    pntest::TempDir logDir, vars, folderA, folderB;
    TPnListenerMessenger messenger;
    QList<QPair<QString, QString>> reported;
    RecordingAudioDevice *device = nullptr; // owned by the listener's control
    QByteArray oldPulseServer;
    bool pulseServerSet = false;
};

TEST_F(AudioTest, CommandsDriveTheDevice)
{
    useRecording();
    TPnListenerAudio audio(&messenger);
    audio.Start();
    ASSERT_TRUE(device);
    // The cases run in order on one device, so an expected level of "unchanged" is the level the
    // case before left. 150 and -5 are held to the range 0 to 100, $32 is hexadecimal for 50, and
    // a step is two hundredths: 0.50 goes up to 0.52, and two steps down give 0.48. The lower-case
    // command matches nothing.
    struct Case {
        QString data;
        float level;
    } cases[] = {
        {QStringLiteral("VOLUME 40"), 0.40f},
        {QStringLiteral("VOLUME 150"), 1.0f},
        {QStringLiteral("VOLUME -5"), 0.0f},
        {QStringLiteral("VOLUME 30"), 0.30f},
        {QStringLiteral("VOLUME 40.5"), 0.30f}, // not an integer: unchanged
        {QStringLiteral("VOLUME  40"), 0.30f},  // blank before the number: unchanged
        {QStringLiteral("VOLUME:40"), 0.30f},   // one word that matches nothing
        {QStringLiteral("VOLUME $32"), 0.50f},  // the integer reader takes $hex
        {QStringLiteral("VOLUME_UP"), 0.52f},
        {QStringLiteral("VOLUME_DOWN\r\nVOLUME_DOWN"), 0.48f},
        {QStringLiteral("volume 10"), 0.48f},
    };
    for (const Case &c : cases) {
        press(audio, c.data);
        EXPECT_NEAR(device->level, c.level, 1e-6) << c.data.toStdString();
    }
    // A client value named system.volume sets the volume like the command does. Another name, or
    // the same command text with a mouse event, changes nothing.
    audio.ClientEvent(QString(), CLIENT_VALUE, QString(), QStringLiteral("system.volume"), QStringLiteral("30"), QString());
    EXPECT_FLOAT_EQ(device->level, 0.3f);
    audio.ClientEvent(QString(), CLIENT_VALUE, QString(), QStringLiteral("other"), QStringLiteral("90"), QString());
    audio.ClientEvent(QString(), CLIENT_MOUSEUP, QString(), QString(), QString(), QStringLiteral("VOLUME 90"));
    EXPECT_FLOAT_EQ(device->level, 0.3f);

    // Each line of the data is a command of its own.
    press(audio, QStringLiteral("MUTE\nMUTE_MIC"));
    EXPECT_TRUE(device->mute);
    EXPECT_TRUE(device->micMute);
    // MUTE toggles, so this second one turns the mute off; the word after it doesn't prevent the
    // match.
    press(audio, QStringLiteral("MUTE ignored\nNEXT"));
    EXPECT_FALSE(device->mute);
}

TEST_F(AudioTest, VariablesInOrderAndFormat)
{
    useRecording();
    TPnListenerAudio audio(&messenger);
    audio.Start();
    device->level = 0.5f;
    device->peakLevel = 0.3f;
    audio.Update();
    using P = QPair<QString, QString>;
    // The peak is passed on unrounded: 0.3f times 100 in float is 30.0000019073486 at 15
    // significant digits. The volume comes last, which the checks of reported[3] below depend on.
    EXPECT_EQ(reported, (QList<P>{{QStringLiteral("system.peak_value"), QStringLiteral("30.0000019073486")},
                                  {QStringLiteral("system.mute"), QStringLiteral("False")},
                                  {QStringLiteral("system.mute_mic"), QStringLiteral("False")},
                                  {QStringLiteral("system.volume"), QStringLiteral("50")}}));
    // No new peak: the last reading stays.
    device->peakLevel.reset();
    device->level = 0.3f;
    reported.clear();
    audio.Update();
    EXPECT_EQ(reported[0].second, QStringLiteral("30.0000019073486"));
    // A volume reads back in the hundredths it is set in.
    EXPECT_EQ(reported[3].second, QStringLiteral("30"));
    // 26214 / 65536 is 40 percent as PulseAudio stores it, 39.9993896484375 when multiplied out,
    // and rounds to 40.00. Trailing zeros are dropped, so whole percentages show no decimals,
    // while 12.345 becomes 12.35.
    struct Level {
        float scalar;
        const char *text;
    } levels[] = {{26214.0f / 65536.0f, "40"}, {0.12345f, "12.35"}, {1.0f, "100"}, {0.0f, "0"}};
    for (const Level &l : levels) {
        device->level = l.scalar;
        reported.clear();
        audio.Update();
        EXPECT_EQ(reported[3].second, QString::fromLatin1(l.text)) << l.scalar;
    }

    // Once stopped, an Update reports nothing, not even the last known peak.
    audio.Stop();
    reported.clear();
    audio.Update();
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(AudioTest, MissingMicrophoneLosesOnlyItsMute)
{
    useRecording(false);
    TPnListenerAudio audio(&messenger);
    audio.Start();
    // MUTE_MIC stands between two other commands to show that it has no effect here and doesn't
    // keep the next line from running.
    press(audio, QStringLiteral("VOLUME 70\nMUTE_MIC\nMUTE"));
    EXPECT_FLOAT_EQ(device->level, 0.7f);
    EXPECT_TRUE(device->mute);
    audio.Update();
    QStringList names;
    for (const auto &[n, v] : reported)
        names << n;
    EXPECT_EQ(names, (QStringList{QStringLiteral("system.peak_value"), QStringLiteral("system.mute"),
                                  QStringLiteral("system.volume")}));
}

// An opener that returns no device still leaves the listener Running, unlike a device whose server
// can't be reached, which the restart tests cover. The failure is logged once: three commands and
// an Update add no second line.
TEST_F(AudioTest, NoSoundServerIsLoggedAndOnlyThePeakIsReported)
{
    pn::platform::setAudioDeviceOpener([](QString *error) {
        *error = QStringLiteral("Connection refused");
        return nullptr;
    });
    TPnListenerAudio audio(&messenger);
    audio.Start();
    EXPECT_TRUE(audio.Running());
    press(audio, QStringLiteral("VOLUME 40\nMUTE\nVOLUME_UP"));
    audio.Update();
    EXPECT_EQ(reported, (QList<QPair<QString, QString>>{{QStringLiteral("system.peak_value"), QStringLiteral("0")}}));
    EXPECT_EQ(log().count(QStringLiteral("#207 Failed to setup audio access")), 1);
}

TEST_F(AudioTest, PlaySearchesTheFoldersInOrder)
{
    useRecording();
    TPnListenerAudio audio(&messenger);
    audio.setFolders({folderA.path(), folderB.path()});
    audio.Start();
    // The files are written after Start, so the search has to take place at each PLAY. Their
    // content doesn't matter, because the recording device just notes the paths.
    folderB.write(QStringLiteral("ding.wav"), "x");
    folderA.write(QStringLiteral("both.wav"), "x");
    folderB.write(QStringLiteral("both.wav"), "x");

    press(audio, QStringLiteral("PLAY ding.wav"));
    press(audio, QStringLiteral("PLAY nowhere.wav"));
    press(audio, QStringLiteral("PLAY both.wav"));
    press(audio, QStringLiteral("PLAY ") + folderB.file(QStringLiteral("ding.wav")));
    EXPECT_EQ(device->playedFiles(), (QStringList{folderB.file(QStringLiteral("ding.wav")), folderA.file(QStringLiteral("both.wav")),
                                                  folderB.file(QStringLiteral("ding.wav"))}));
    const QString l = log();
    // One line for each folder that lacks the file: ding.wav misses in folder A, nowhere.wav in A
    // and B, which makes three. both.wav is found in A at once, and the full path is played
    // without a search.
    EXPECT_EQ(l.count(QStringLiteral("Sound file missing: ")), 3);
    EXPECT_TRUE(l.contains(QStringLiteral("Sound file missing: ") + folderA.file(QStringLiteral("ding.wav"))));
    EXPECT_TRUE(l.contains(QStringLiteral("Sound file missing: ") + folderB.file(QStringLiteral("nowhere.wav"))));

    // With no folders there is nowhere to look, so nothing is played and no line is added; both
    // counts stay at three.
    audio.setFolders({});
    press(audio, QStringLiteral("PLAY ding.wav"));
    EXPECT_EQ(device->playedFiles().size(), 3);
    EXPECT_EQ(log().count(QStringLiteral("Sound file missing: ")), 3);
}

TEST_F(AudioTest, SettingsAndVariableNames)
{
    // The kinds must be registered before LoadFromText, which has to turn the name
    // TPnListenerAudio into an object. The recording opener keeps StartAll away from the sound
    // system.
    registerListenerKinds();
    useRecording();
    TPnListenerManager manager;
    manager.LoadFromText(QStringLiteral(
        R"({"listeners":[{"TPnListenerAudio":{"folders":["/a","",5,"/b"],"name":"Snd","enabled":true}}]})"));
    ASSERT_EQ(manager.Count(), 1);
    auto *audio = dynamic_cast<TPnListenerAudio *>(manager.Items(0).get());
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->Folders(), QStringList{QStringLiteral("/a")}); // a bad element ends the array
    audio->setFolders({QStringLiteral("/x"), QStringLiteral("/y")});
    EXPECT_EQ(audio->SaveToJSON().dump(),
              R"({"TPnListenerAudio":{"name":"Snd","description":"Audio commands and variables","enabled":true,"folders":["/x","/y"]}})");

    manager.setVariablesFolder(vars.path());
    manager.StartAll();
    audio->Stop();
    audio->Start();
    audio->Start(); // already running: nothing
    // Each Start that takes effect appends the four names: StartAll and the Start after Stop give
    // two blocks, the Start while running none. The byte order mark stands once, at the head of
    // the file.
    const QByteArray names = "system.volume\r\nsystem.peak_value\r\nsystem.mute\r\nsystem.mute_mic\r\n";
    EXPECT_EQ(vars.read(QStringLiteral("pn_variables.dat")), "\xEF\xBB\xBF" + names + names);
}

// ---- against a real PulseAudio server (scripts/test-services.sh starts one) ----

QString pactl(const QStringList &args)
{
    return QString::fromUtf8(pntest::SpawnedProcess::output(QStringLiteral("pactl"), args, 5000));
}

// Takes the first percentage pactl prints, the first channel's. Without one, as when pactl fails,
// it gives -1, which equals none of the volumes the tests wait for.
int pactlVolumePercent()
{
    const auto m = QRegularExpression(QStringLiteral("(\\d+)%")).match(
        pactl({QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Looks for "yes" in the output, so an empty answer counts as not muted.
bool pactlMuted(const char *what, const char *which)
{
    return pactl({QString::fromLatin1(what), QString::fromLatin1(which)}).contains(QStringLiteral("yes"));
}

// Writes a mono 16-bit WAV file with a 440 Hz sine at half of full scale. With one channel a frame
// is a sample, so two seconds are 88200 of each. A failed ASSERT leaves this function but not the
// test that called it.
void writeTone(const QString &path, double seconds)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    std::vector<float> samples(size_t(seconds * 44100));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0));
    sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
}

// Looks for a usable server before each test. If none is found, SetUp skips and the test body
// doesn't run, while TearDown still puts back what AudioTest::SetUp changed.
class PulseAudioTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        QString error;
        auto probe = pn::platform::openPulseAudioDevice(&error);
        // The wait ends early when there is no device, the server can't be reached, or the setup
        // has finished either way. A setup still pending after ten seconds isn't Ready and leads
        // to the skip as well.
        pntest::waitUntil([&] {
            return !probe || !probe->reachable(&error)
                   || probe->setup(&error, nullptr) != pn::platform::AudioDevice::Setup::Pending;
        }, 10000);
        if (!probe || probe->setup(&error, nullptr) != pn::platform::AudioDevice::Setup::Ready)
            PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be reached (" << error.toStdString()
                         << "); scripts/test.sh starts one";
    }
};

// One test case, because ctest runs cases in parallel and they share the server.
TEST_F(PulseAudioTest, VolumeMutesAndPeakOnTheServer)
{
    registerListenerKinds();
    TPnListenerManager manager;
    // Hides the fixture's device pointer, which stays null here because no recording opener is
    // set. The map keeps the latest value of each variable across updates, unlike reported.
    std::map<QString, QString> device; // what a panel would be sent
    manager.OnListnerEvent = [&](const QString &, const QString &, int t, const QString &n, const QString &v) {
        if (t == EVENT_SET_VARIABLE)
            device[n] = v;
    };
    manager.LoadFromText(QStringLiteral(R"({"listeners":[{"TPnListenerAudio":{"enabled":true}}]})"));
    manager.StartAll();
    // The control sets itself up in the background; the first volume shows it is ready.
    ASSERT_TRUE(pntest::waitUntil([&] {
        manager.UpdateAll();
        return device.count(QStringLiteral("system.volume")) > 0;
    }, 10000)) << log().toStdString();
    auto send = [&](const char *data) {
        manager.ClientEvent(QStringLiteral("C"), CLIENT_KEYPRESS, QString(), QString(), QString(), QString::fromLatin1(data));
    };
    // Changes go to the server without waiting for it: look until it has them.
    const auto serverShows = [](const std::function<bool()> &check) { return pntest::waitUntil(check, 5000); };
    // The last case leaves the volume at 0, which the check after "VOLUME 40.5" relies on.
    struct Case {
        const char *data;
        int percent;
    } cases[] = {{"VOLUME 40", 40}, {"VOLUME 150", 100}, {"VOLUME -5", 0}};
    for (const Case &c : cases) {
        send(c.data);
        EXPECT_TRUE(serverShows([&] { return pactlVolumePercent() == c.percent; })) << c.data;
    }
    // Not a whole number: nothing changes. The server takes changes in
    // order, so once the mute that follows shows, a volume would too.
    const bool mutedAtFirst = pactlMuted("get-sink-mute", "@DEFAULT_SINK@");
    send("VOLUME 40.5");
    send("MUTE");
    EXPECT_TRUE(serverShows([&] { return pactlMuted("get-sink-mute", "@DEFAULT_SINK@") == !mutedAtFirst; }));
    EXPECT_EQ(pactlVolumePercent(), 0);
    send("MUTE");
    EXPECT_TRUE(serverShows([&] { return pactlMuted("get-sink-mute", "@DEFAULT_SINK@") == mutedAtFirst; }));
    send("VOLUME 40");
    EXPECT_TRUE(serverShows([&] { return pactlVolumePercent() == 40; }));
    manager.UpdateAll();
    EXPECT_EQ(device[QStringLiteral("system.volume")], QStringLiteral("40")); // as set, not 39.9993896484375

    // A change made elsewhere reaches the variables.
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("25%")});
    EXPECT_TRUE(pntest::waitUntil([&] {
        manager.UpdateAll();
        return device[QStringLiteral("system.volume")] == QLatin1String("25");
    }));

    // The mute state is compared with what it was before, since the server isn't started by this
    // test and may be in either state. The second MUTE puts it back.
    const bool mutedBefore = pactlMuted("get-sink-mute", "@DEFAULT_SINK@");
    send("MUTE");
    EXPECT_TRUE(serverShows([&] { return pactlMuted("get-sink-mute", "@DEFAULT_SINK@") == !mutedBefore; }));
    manager.UpdateAll();
    EXPECT_EQ(device[QStringLiteral("system.mute")], !mutedBefore ? QStringLiteral("True") : QStringLiteral("False"));
    send("MUTE");
    EXPECT_TRUE(serverShows([&] { return pactlMuted("get-sink-mute", "@DEFAULT_SINK@") == mutedBefore; }));

    auto audio = std::dynamic_pointer_cast<TPnListenerAudio>(manager.Items(0));
    // scripts/test.sh gives the sound server a microphone.
    if (pn::test::servicesRequired()) {
        // Where the services are required, a missing microphone is a failure; elsewhere the checks
        // below are simply left out.
        ASSERT_TRUE(audio->Control()->HasMicrophone());
    }
    if (audio->Control()->HasMicrophone()) {
        const bool micBefore = pactlMuted("get-source-mute", "@DEFAULT_SOURCE@");
        send("MUTE_MIC");
        EXPECT_TRUE(serverShows([&] { return pactlMuted("get-source-mute", "@DEFAULT_SOURCE@") == !micBefore; }));
        send("MUTE_MIC");
        EXPECT_TRUE(serverShows([&] { return pactlMuted("get-source-mute", "@DEFAULT_SOURCE@") == micBefore; }));
    }

    // The peak meter sees a tone played into the output.
    writeTone(folderA.file(QStringLiteral("tone.wav")), 2.0);
    audio->setFolders({folderA.path()});
    send("VOLUME 100");
    send("PLAY tone.wav");
    // Keeps the highest reading, with a variable not yet reported counting as 0. The wait stops at
    // the first reading above 0, and its three seconds outlast the two-second tone. Its result
    // isn't used, as the expectation on peak decides.
    double peak = 0;
    pntest::waitUntil([&] {
        manager.UpdateAll();
        peak = std::max(peak, device[QStringLiteral("system.peak_value")].toDouble());
        return peak > 0;
    }, 3000);
    EXPECT_GT(peak, 0.0);
}

} // namespace

// An output that goes and comes back (a headset unplugged and plugged in
// again) is followed: volume changes reach it again.
TEST(PulseAudioDevice, AnOutputThatGoesAndComesBackIsFollowed)
{
    pntest::PrivatePulseAudio pulse;
    if (!pulse.ready)
        PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started: " << pulse.log().toStdString();
    // Without the fixture, this test sets the variable itself and just around the opening of the
    // device. The old value is back before any assertion can leave the test.
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", pulse.server().toUtf8());
    QString error;
    auto device = pn::platform::openPulseAudioDevice(&error);
    if (oldServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", oldServer);
    ASSERT_TRUE(device) << error.toStdString();
    ASSERT_TRUE(pntest::waitUntil([&] { return device->hasOutput(); }, 10000)) << pulse.log().toStdString();

    // Callers put blanks around the number, so that " 30% " doesn't match 130%.
    const auto volumeShown = [&](const char *percent) {
        return pntest::waitUntil([&] {
            return pulse.pactl({QStringLiteral("get-sink-volume"), pntest::PrivatePulseAudio::kSink}).contains(percent);
        }, 5000);
    };
    ASSERT_TRUE(device->setVolume(0.3f));
    EXPECT_TRUE(volumeShown(" 30% "));

    pulse.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    // The loss must be seen before the sink is loaded again; otherwise the next wait for an output
    // could be met by the old one.
    EXPECT_TRUE(pntest::waitUntil([&] { return !device->hasOutput(); }, 5000));
    // The new sink gets the name of the old one but is another object on the server, so the device
    // has to find it anew.
    pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                 QStringLiteral("sink_name=") + pntest::PrivatePulseAudio::kSink});
    ASSERT_TRUE(pntest::waitUntil([&] { return device->hasOutput(); }, 10000)) << "the output that came back is not followed";
    ASSERT_TRUE(device->setVolume(0.6f));
    EXPECT_TRUE(volumeShown(" 60% "));
}

namespace {

// ---- against a sound server of the test's own, which it stops and starts ----

class PrivatePulseTest : public AudioTest {
protected:
    // Running alone is not enough: the tests go on to change the volume, so this waits until the
    // listener has also reported one. Gives false after ten seconds.
    bool startListener(TPnListenerAudio &audio)
    {
        audio.Start();
        return pntest::waitUntil([&] {
            update(audio);
            return audio.Running() && !reportedValue(QStringLiteral("system.volume")).isEmpty();
        }, 10000);
    }
    // Changes reach the server in order: once the mute sent after the
    // volume commands shows, the commands before it have been carried out.
    bool awaitMute(pntest::PrivatePulseAudio &pulse, bool on)
    {
        return pntest::waitUntil([&] {
            return pulse.pactl({QStringLiteral("get-sink-mute"), pntest::PrivatePulseAudio::kSink})
                       .contains(on ? "yes" : "no");
        }, 5000);
    }
};

// A volume command sets the loudest channel and scales the others with it: 30 and 60 with VOLUME
// 50 become 30 * 50 / 60 = 25 and 50, and 20 and 40 one step up become 21 and 42. A mixer may go
// above 100; a step up from 120 leaves it there instead of pulling it down to 100, while a step
// down gives 118.
TEST_F(PrivatePulseTest, VolumeCommandsKeepTheBalanceAndAStepUpNeverLowers)
{
    pntest::PrivatePulseAudio pulse;
    if (!pulse.ready)
        PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started: " << pulse.log().toStdString();
    usePulseServer(pulse);
    TPnListenerAudio audio(&messenger);
    ASSERT_TRUE(startListener(audio)) << log().toStdString();

    const auto mixerShows = [&](const QStringList &percents, const QString &loudest) {
        // pactl sets all channels to a single percentage, or one channel to each when given
        // several.
        pulse.pactl(QStringList{QStringLiteral("set-sink-volume"), pntest::PrivatePulseAudio::kSink} + percents);
        // The listener has it once the variables show the loudest channel.
        return pntest::waitUntil([&] {
            update(audio);
            return reportedValue(QStringLiteral("system.volume")) == loudest;
        });
    };
    // Through a volume of its own first, so that the listener is seen to
    // take each setting even where two cases share their loudest channel.
    const auto mixerSets = [&](const QStringList &percents) {
        int loudest = 0;
        for (const QString &p : percents)
            loudest = std::max(loudest, p.chopped(1).toInt());
        // The fifth and sixth case show the need: after 120 and 120 the variable already reads
        // 120, so 60 and 120 would seem to have arrived at once. Passing through 10 rules that
        // out.
        return mixerShows({QStringLiteral("10%")}, QStringLiteral("10"))
               && mixerShows(percents, QString::number(loudest));
    };
    // Allows one percent of difference for rounding. A list of another length, such as an empty
    // one, doesn't match.
    const auto near = [](const QList<int> &got, const QList<int> &want) {
        if (got.size() != want.size())
            return false;
        for (qsizetype i = 0; i < got.size(); ++i)
            if (std::abs(got[i] - want[i]) > 1)
                return false;
        return true;
    };
    struct Case {
        QStringList mixer; // left, right as a mixer sets them
        const char *data;
        QList<int> expected;
    } cases[] = {
        {{QStringLiteral("30%"), QStringLiteral("60%")}, "VOLUME 50", {25, 50}},
        {{QStringLiteral("60%"), QStringLiteral("30%")}, "VOLUME 100", {100, 50}},
        {{QStringLiteral("20%"), QStringLiteral("40%")}, "VOLUME_UP", {21, 42}},
        {{QStringLiteral("20%"), QStringLiteral("40%")}, "VOLUME_DOWN", {19, 38}},
        {{QStringLiteral("120%"), QStringLiteral("120%")}, "VOLUME_UP", {120, 120}},
        {{QStringLiteral("60%"), QStringLiteral("120%")}, "VOLUME_UP", {60, 120}},
        {{QStringLiteral("120%"), QStringLiteral("120%")}, "VOLUME_DOWN", {118, 118}},
    };
    // The state the output should have after the next MUTE. Counting starts from an unmuted
    // output, and the one MUTE sent with each case flips it.
    bool mute = false;
    for (const Case &c : cases) {
        ASSERT_TRUE(mixerSets(c.mixer)) << c.data;
        press(audio, QString::fromLatin1(c.data) + QStringLiteral("\nMUTE"));
        mute = !mute;
        ASSERT_TRUE(awaitMute(pulse, mute)) << c.data;
        const QList<int> got = pulse.channelPercents();
        EXPECT_TRUE(near(got, c.expected)) << c.data << ": " << QString::fromUtf8(pulse.pactl({QStringLiteral("get-sink-volume"), pntest::PrivatePulseAudio::kSink})).toStdString();
    }
}

TEST_F(PrivatePulseTest, ASoundServerThatRestartsIsFollowedAgain)
{
    pntest::PrivatePulseAudio pulse;
    if (!pulse.ready)
        PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started: " << pulse.log().toStdString();
    usePulseServer(pulse);
    TPnListenerAudio audio(&messenger);
    ASSERT_TRUE(startListener(audio)) << log().toStdString();

    // The second round shows that a listener that has recovered once can do so again.
    for (int round = 0; round < 2; ++round) {
        pulse.kill();
        // Lost: the listener is no longer Running (the Listeners Manager shows it offline).
        ASSERT_TRUE(pntest::waitUntil([&] { return !audio.Running(); })) << log().toStdString();
        ASSERT_TRUE(pulse.start()) << pulse.log().toStdString();
        QElapsedTimer back;
        back.start();
        ASSERT_TRUE(pntest::waitUntil([&] { return audio.Running(); }, 10000)) << log().toStdString();
        // The server that came back is the one a panel's volume reaches.
        const QString percent = QString::number(35 + round * 10);
        // The command is sent again at each poll, so the check doesn't depend on the first one
        // getting through. The volumes are 35 and then 45, so the second round can't pass on the
        // value of the first.
        ASSERT_TRUE(pntest::waitUntil([&] {
            press(audio, QStringLiteral("VOLUME ") + percent);
            return pulse.channelPercents() == QList<int>{percent.toInt(), percent.toInt()};
        }, 10000));
        std::cout << "sound server followed " << back.elapsed() << " ms after it answered again\n";
        // Now the other direction: a change made on the server has to reach the variables.
        pulse.pactl({QStringLiteral("set-sink-volume"), pntest::PrivatePulseAudio::kSink, QStringLiteral("22%")});
        EXPECT_TRUE(pntest::waitUntil([&] {
            update(audio);
            return reportedValue(QStringLiteral("system.volume")) == QLatin1String("22");
        }));
    }
    const QString l = log();
    // One line per outage, not per attempt to connect: two rounds give two of each.
    EXPECT_EQ(l.count(QStringLiteral("Sound server not reachable: ")), 2) << l.toStdString();
    EXPECT_EQ(l.count(QStringLiteral("Sound server reachable again")), 2) << l.toStdString();

    // Stop also lets go of the control, so Control() is null afterwards.
    audio.Stop();
    EXPECT_FALSE(audio.Running());
    EXPECT_FALSE(audio.Control());
}

TEST_F(PrivatePulseTest, ASoundServerThatStartsLaterIsWaitedFor)
{
    // Not started yet, but its address is already known, so the listener can be pointed at it.
    pntest::PrivatePulseAudio pulse(false);
    usePulseServer(pulse);
    TPnListenerAudio audio(&messenger);
    audio.Start();
    EXPECT_FALSE(audio.Running());
    EXPECT_TRUE(pntest::waitUntil([&] { return log().contains(QStringLiteral("Sound server not reachable: ")); }));
    press(audio, QStringLiteral("VOLUME 40")); // nowhere to go: nothing happens
    // The skip stands here because the checks above need no server and run anyway.
    if (!pulse.start())
        PN_SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started: " << pulse.log().toStdString();
    ASSERT_TRUE(pntest::waitUntil([&] { return audio.Running(); }, 10000)) << log().toStdString();
    // 45 and not 40, so that the early command arriving late wouldn't pass for this one.
    ASSERT_TRUE(pntest::waitUntil([&] {
        press(audio, QStringLiteral("VOLUME 45"));
        return pulse.channelPercents() == QList<int>{45, 45};
    }, 10000));
    const QString l = log();
    // Being without a server from the start counts as one outage: it is logged once however long
    // the wait, and its end once.
    EXPECT_EQ(l.count(QStringLiteral("Sound server not reachable: ")), 1) << l.toStdString();
    EXPECT_EQ(l.count(QStringLiteral("Sound server reachable again")), 1) << l.toStdString();
}

} // namespace
