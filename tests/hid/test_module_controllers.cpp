// A controller inside the running server: report bytes from a device node
// go through raw input and the controller map to the map's own key output,
// and a mapped command reaches a logged-in device as a variable.
#include "FixtureHidSystem.h"
#include "HidFixtures.h"
#include "PanelTestClient.h"

#include "common/LogFile.h"
#include "common/PnKeys.h"
#include "platform/keyout/KeyOutput_recording.h"
#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/PnProtocol.h"
#include "server/core/RawInput.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

using hidfix::bytes;
using pn::KeyAction;
using pn::KeyRecord;
using pntest::PanelTestClient;

namespace {

const QByteArray kStickUevent = "HID_ID=0003:00000F0D:000000C1\nHID_NAME=Arcade Stick\n"
                                "HID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=\n";
const char kStickId[] = "0003:0F0D:00C1/usb-0000:00:14.0-2/input0";

// The stick's 8-byte report: buttons 1-16, hat, X, Y, Z, Rz, vendor byte.
QByteArray stickReport(int buttons, int x = 0x80)
{
    return bytes({buttons & 0xFF, (buttons >> 8) & 0xFF, 0x0F, x, 0x80, 0x80, 0x80, 0x00});
}

TEST(ModuleControllers, ReportBytesBecomeMapKeysAndAVariableOnTheDevice)
{
    hidfix::FixtureSystem fx;
    fx.addNode(QStringLiteral("hidraw0"), kStickUevent, hidfix::realDescriptor("fightstick_16_buttons.bin"));

    pntest::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n[CONTROLLER]\r\nTOKEY=1\r\n");
    dir.write(QStringLiteral("Data/mapping.cfg"),
              QByteArray(R"({"0":{"CID":")") + kStickId +
                  R"(","KEY":"","INPUT":"12","COMMAND":"lamp","NAME":"Arcade Stick"},"1":{"CID":")" + kStickId +
                  R"(","KEY":"[SHIFT] + A","INPUT":"1","COMMAND":"","NAME":"Arcade Stick"}})");

    // One output for the device keys and the map.
    std::vector<std::shared_ptr<pn::keyout::TRecordingKeySink::Log>> sinks;
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.hidSystem = fx.system;
    options.createKeySink = [&sinks] {
        sinks.push_back(std::make_shared<pn::keyout::TRecordingKeySink::Log>());
        return std::make_unique<pn::keyout::TRecordingKeySink>(sinks.back());
    };
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    TAppServerModule module(std::move(options));
    module.DataModuleCreate();
    ASSERT_TRUE(module.TcpServer() && module.TcpServer()->Active());
    ASSERT_EQ(module.RawInput()->Devices().size(), 1u);
    ASSERT_EQ(sinks.size(), 1u);

    PanelTestClient device(quint16(module.TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);

    // Frames are read on this thread while the server runs on the event loop.
    auto variablesWith = [&](const QByteArray &line) {
        bool seen = false;
        pntest::waitUntil([&] {
            while (auto f = device.readFrame(5))
                if (f->type == MSG_VARIABLES && f->payload.contains(line))
                    seen = true;
            return seen;
        }, 10000);
        return seen;
    };

    const QString node = QStringLiteral("hidraw0");
    fx.send(node, stickReport(0));
    fx.send(node, stickReport(1 << 11)); // button 12 down
    EXPECT_TRUE(variablesWith("lamp=1\r\n"));
    fx.send(node, stickReport(0));
    EXPECT_TRUE(variablesWith("lamp=0\r\n"));

    fx.send(node, stickReport(1)); // button 1: one stroke of the map's key
    ASSERT_TRUE(pntest::waitUntil([&] {
        std::lock_guard lock(sinks[0]->mutex);
        return sinks[0]->calls.size() >= 2;
    }));
    const std::vector<std::vector<KeyRecord>> strokes = sinks[0]->take();
    EXPECT_EQ(strokes, (std::vector<std::vector<KeyRecord>>{{{0x10, KeyAction::Down}, {0x41, KeyAction::Down}},
                                                            {{0x10, KeyAction::Up}, {0x41, KeyAction::Up}}}));

    // The node goes away: read no more, and the server runs on.
    fx.hangUp(node);
    ASSERT_TRUE(pntest::waitUntil([&] { return module.RawInput()->openNodes() == 0; }));
    EXPECT_TRUE(variablesWith(""));
}

// A device and a controller holding the same key: neither lets it go
// while the other holds it.
TEST(ModuleControllers, ADeviceAndAControllerHoldingOneKeyLetGoOfItOnlyTogether)
{
    hidfix::FixtureSystem fx;
    fx.addNode(QStringLiteral("hidraw0"), kStickUevent, hidfix::realDescriptor("fightstick_16_buttons.bin"));

    pntest::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n[CONTROLLER]\r\nTOKEY=1\r\n");
    // The stick to the right holds A; button 1 types B.
    dir.write(QStringLiteral("Data/mapping.cfg"),
              QByteArray(R"({"0":{"CID":")") + kStickId + R"(","KEY":"A","INPUT":"X+","COMMAND":"","NAME":"Arcade Stick"},"1":{"CID":")"
                  + kStickId + R"(","KEY":"B","INPUT":"1","COMMAND":"","NAME":"Arcade Stick"}})");

    auto log = std::make_shared<pn::keyout::TRecordingKeySink::Log>();
    int made = 0;
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.hidSystem = fx.system;
    options.createKeySink = [&] {
        ++made;
        return std::make_unique<pn::keyout::TRecordingKeySink>(log);
    };
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    TAppServerModule module(std::move(options));
    module.DataModuleCreate();
    ASSERT_TRUE(module.TcpServer() && module.TcpServer()->Active());
    EXPECT_EQ(made, 1);
    // The map's key repeats would make the record hard to read.
    module.Keys()->RepeatTimer()->stop();

    PanelTestClient device(quint16(module.TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);
    const auto keyEvent = [&device](const char *word, const char *key) {
        device.sendFrame(MSG_EVENT, QByteArray(R"({"EVENT":")") + word + R"(","NAME":"","PARAM1":")" + key
                                        + R"(","PARAM2":"","DATA":""})");
    };

    // Everything typed so far, once it ends with the given record.
    std::vector<KeyRecord> typed;
    const auto typedUpTo = [&](KeyRecord last) {
        pntest::waitUntil([&] {
            for (const auto &call : log->take())
                typed.insert(typed.end(), call.begin(), call.end());
            return !typed.empty() && typed.back() == last;
        }, 10000);
        return std::exchange(typed, {});
    };
    const auto released = [](const std::vector<KeyRecord> &records, int key) {
        return std::count(records.begin(), records.end(), KeyRecord{key, KeyAction::Up}) > 0;
    };
    const QString node = QStringLiteral("hidraw0");
    fx.send(node, stickReport(0));

    keyEvent("KEYDOWN", "A");
    EXPECT_EQ(typedUpTo({0x41, KeyAction::Down}), (std::vector<KeyRecord>{{0x41, KeyAction::Down}}));
    fx.send(node, stickReport(0, 0xFF)); // the controller holds A too
    fx.send(node, stickReport(0));       // and lets go of it
    fx.send(node, stickReport(1));       // B, typed after that
    EXPECT_FALSE(released(typedUpTo({0x42, KeyAction::Up}), 0x41)) << "the device still holds A";

    fx.send(node, stickReport(0, 0xFF)); // the controller holds A again
    fx.send(node, stickReport(1, 0xFF)); // B, typed after that
    typedUpTo({0x42, KeyAction::Up});
    keyEvent("KEYUP", "A");
    keyEvent("KEYPRESS", "C"); // typed after the device let go of A
    EXPECT_FALSE(released(typedUpTo({0x43, KeyAction::Up}), 0x41)) << "the controller still holds A";

    fx.send(node, stickReport(0));
    EXPECT_EQ(typedUpTo({0x41, KeyAction::Up}), (std::vector<KeyRecord>{{0x41, KeyAction::Up}}));
}

// A controller unplugged while it holds a key and a command: both are let
// go of at once, as a departing device's keys are, long before the forced
// release (whose repeat ticks are stopped here).
TEST(ModuleControllers, AControllerThatGoesAwayLetsGoOfWhatItHeldAtOnce)
{
    hidfix::FixtureSystem fx;
    fx.addNode(QStringLiteral("hidraw0"), kStickUevent, hidfix::realDescriptor("fightstick_16_buttons.bin"));

    pntest::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n[CONTROLLER]\r\nTOKEY=1\r\n");
    // The stick to the right holds Shift+A; button 2 is the horn.
    dir.write(QStringLiteral("Data/mapping.cfg"),
              QByteArray(R"({"0":{"CID":")") + kStickId + R"(","KEY":"[SHIFT] + A","INPUT":"X+","COMMAND":"","NAME":"Arcade Stick"},"1":{"CID":")"
                  + kStickId + R"(","KEY":"","INPUT":"2","COMMAND":"horn","NAME":"Arcade Stick"}})");

    auto log = std::make_shared<pn::keyout::TRecordingKeySink::Log>();
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.hidSystem = fx.system;
    options.createKeySink = [&] { return std::make_unique<pn::keyout::TRecordingKeySink>(log); };
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    TAppServerModule module(std::move(options));
    module.DataModuleCreate();
    ASSERT_TRUE(module.TcpServer() && module.TcpServer()->Active());
    module.Keys()->RepeatTimer()->stop();
    PanelTestClient device(quint16(module.TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);
    const auto variablesWith = [&](const QByteArray &line) {
        return pntest::waitUntil([&] {
            while (auto f = device.readFrame(5))
                if (f->type == MSG_VARIABLES && f->payload.contains(line))
                    return true;
            return false;
        }, 10000);
    };
    std::vector<KeyRecord> typed;
    const auto typedSoFar = [&](size_t atLeast) {
        pntest::waitUntil([&] {
            for (const auto &call : log->take())
                typed.insert(typed.end(), call.begin(), call.end());
            return typed.size() >= atLeast;
        }, 10000);
        return std::exchange(typed, {});
    };

    const QString node = QStringLiteral("hidraw0");
    fx.send(node, stickReport(0));
    fx.send(node, stickReport(1 << 1, 0xFF));
    EXPECT_TRUE(variablesWith("horn=1\r\n"));
    EXPECT_EQ(typedSoFar(2), (std::vector<KeyRecord>{{0x10, KeyAction::Down}, {0x41, KeyAction::Down}}));

    fx.hangUp(node);
    EXPECT_EQ(typedSoFar(2), (std::vector<KeyRecord>{{0x10, KeyAction::Up}, {0x41, KeyAction::Up}}));
    EXPECT_TRUE(variablesWith("horn=0\r\n"));
    EXPECT_TRUE(pntest::waitUntil([&] { return module.RawInput()->openNodes() == 0; }));
    EXPECT_FALSE(module.Keys()->state().held);
}

} // namespace
