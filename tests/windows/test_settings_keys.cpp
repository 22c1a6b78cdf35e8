// The settings dialog of the tray window over a running server while keys
// are held, watched on a private X server the server types on: ticking
// Block Key Output while a device holds a key, and unticking Controller to
// key while a controller's stick holds its mapped key, both with the mouse
// and then Save. The key goes up at once, not at the forced release.
#include "server/windows/MainWin.h"
#include "server/windows/PnHoverLabel.h"

#include "hid/FixtureHidSystem.h"
#include "hid/HidFixtures.h"
#include "server/PanelTestClient.h"
#include "server/core/MainModuleWin.h"
#include "server/core/MessageTypes.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/RawInput.h"

#include "common/LogFile.h"
#include "common/PnKeys.h"
#include "platform/keyout/KeyCodeMap.h"
#include "platform/keyout/KeyOutput_xtest.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"
#include "support/TempDir.h"
#include "ModalHelper.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include "support/XKeyWatch.h"

using pntest::click;
using pntest::PanelTestClient;
using pntest::whenShown;

namespace {

constexpr int kWaitMs = 15000;

const QByteArray kStickUevent = "HID_ID=0003:00000F0D:000000C1\nHID_NAME=Arcade Stick\n"
                                "HID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=\n";
const char kStickId[] = "0003:0F0D:00C1/usb-0000:00:14.0-2/input0";

QByteArray stickReport(int x)
{
    return hidfix::bytes({0, 0, 0x0F, x, 0x80, 0x80, 0x80, 0x00});
}

// A click on the box itself, where the user's pointer would be.
void clickBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

class SettingsWhileKeysAreHeld : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            PN_SKIP_WITHOUT_SERVICE() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
        observer = XOpenDisplay(xvfb.display().toLocal8Bit().constData());
        ASSERT_NE(observer, nullptr);
        fx.addNode(QStringLiteral("hidraw0"), kStickUevent, hidfix::realDescriptor("fightstick_16_buttons.bin"));

        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n[CONTROLLER]\r\nTOKEY=1\r\n");
        dir.write(QStringLiteral("Data/mapping.cfg"), QByteArray(R"({"0":{"CID":")") + kStickId
                                                          + R"(","KEY":"A","INPUT":"X+","COMMAND":"","NAME":"Arcade Stick"}})");
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.autostartConfigHome = config.path();
        options.hidSystem = fx.system;
        const QByteArray display = xvfb.display().toLocal8Bit();
        options.createKeySink = [display] {
            QString error;
            return pn::keyout::TXTestKeySink::create(display, &error);
        };
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
        ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());
        TMainForm::Options windowOptions;
        windowOptions.programDir = dir.path();
        windowOptions.useTray = false;
        window = std::make_unique<TMainForm>(*module, windowOptions);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        module.reset();
        if (observer)
            XCloseDisplay(observer);
    }

    bool down() const { return pntest::keyDown(observer, pn::keyout::xKeyCode(0x41)); }
    // Up for good: up at the X server, and no hold left to repeat it (a
    // held key is up for a moment at each repeat).
    bool settledUp() const
    {
        return pntest::waitUntil([this] { return !down() && !module->Keys()->state().held; }, kWaitMs);
    }

    // Settings, the box, Save: with the mouse.
    void toggleInSettings(QCheckBox *TSettingsForm::*box)
    {
        bool saved = false;
        whenShown<TSettingsForm>([box, &saved](TSettingsForm *f) {
            clickBox(f->*box);
            click(f->btn_save);
            saved = true;
        });
        click(window->lab_settings);
        ASSERT_TRUE(saved);
    }

    pntest::PrivateXvfb xvfb;
    Display *observer = nullptr;
    hidfix::FixtureSystem fx;
    pntest::TempDir dir, config;
    std::unique_ptr<TAppServerModule> module;
    std::unique_ptr<TMainForm> window;
};

} // namespace

TEST_F(SettingsWhileKeysAreHeld, BlockKeyOutputTickedLetsGoOfWhatDevicesHold)
{
    PanelTestClient device(quint16(module->TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);
    const auto keyEvent = [&device](const char *word) {
        device.sendFrame(MSG_EVENT, QByteArray(R"({"EVENT":")") + word + R"(","NAME":"","PARAM1":"A","PARAM2":"","DATA":""})");
    };
    keyEvent("KEYDOWN");
    ASSERT_TRUE(pntest::waitUntil([&] { return down(); }, kWaitMs));

    toggleInSettings(&TSettingsForm::cb_block);
    ASSERT_TRUE(module->BlockKey());
    EXPECT_TRUE(settledUp()) << "the held key stays down after Block Key Output";

    // Blocked: a new press is not typed, and a release still goes out.
    keyEvent("KEYDOWN");
    device.sendFrame(MSG_EVENT, R"({"EVENT":"VALUE","NAME":"","PARAM1":"probe","PARAM2":"1","DATA":""})");
    EXPECT_TRUE(pntest::waitUntil([&] {
        while (auto f = device.readFrame(5))
            if (f->type == MSG_VARIABLES && f->payload.contains("probe=1"))
                return true;
        return false;
    }, kWaitMs));
    EXPECT_FALSE(down());
    keyEvent("KEYUP");
}

TEST_F(SettingsWhileKeysAreHeld, ControllerToKeyUntickedLetsGoOfWhatTheStickHolds)
{
    fx.send(QStringLiteral("hidraw0"), stickReport(0x80));
    fx.send(QStringLiteral("hidraw0"), stickReport(0xFF)); // to the right: A
    ASSERT_TRUE(pntest::waitUntil([&] { return down(); }, kWaitMs));

    toggleInSettings(&TSettingsForm::cb_controller);
    ASSERT_FALSE(module->Settings().ControllerToKey);
    EXPECT_TRUE(settledUp()) << "the stick's key stays down after Controller to key";

    // Let go of and pushed again: nothing is typed.
    const TControllerDevice &stick = *module->RawInput()->Devices().front();
    fx.send(QStringLiteral("hidraw0"), stickReport(0x80));
    ASSERT_TRUE(pntest::waitUntil([&] { return !stick.PlusX; }, kWaitMs));
    fx.send(QStringLiteral("hidraw0"), stickReport(0xFF));
    ASSERT_TRUE(pntest::waitUntil([&] { return stick.PlusX; }, kWaitMs));
    EXPECT_FALSE(module->Keys()->state().held);
    EXPECT_FALSE(down());
}
