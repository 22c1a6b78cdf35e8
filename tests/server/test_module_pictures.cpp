// A listener's picture inside the running server: a device that reports
// its UI ready receives the gallery's file as MSG_CANVAS_UPDATE.
#include "PanelTestClient.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/core/PnProtocol.h"

#include <QDir>
#include <gtest/gtest.h>

using pntest::PanelTestClient;

// Runs the server module over a temporary program folder, with one gallery listener pointed at a
// second folder holding a single file. The client logs in, reports its UI ready, then reads frames
// until a canvas update arrives, whose payload must match the expected JSON byte for byte.
TEST(ModulePictures, GalleryPictureReachesTheDevice)
{
    pntest::TempDir dir, pics;
    // Holds each byte value from 0 to 255 once, so a step that stops at a zero byte or converts
    // the content as text would change the result.
    QByteArray picture;
    for (int i = 0; i < 256; ++i)
        picture.append(char(i));
    pics.write(QStringLiteral("photo.png"), picture);

    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    dir.write(QStringLiteral("Data/listeners.cfg"),
              R"({"version":"1","name":"PN Listeners","listeners":[{"TPnListenerGallery":{"name":"Gallery","enabled":true,"folder":")"
                  + pics.path().toUtf8() + R"(","refresh":2,"prefix":"gallery"}}]})");
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    auto module = std::make_unique<TAppServerModule>(std::move(options));
    module->DataModuleCreate();
    ASSERT_TRUE(module->TcpServer() && module->TcpServer()->Active());

    PanelTestClient device(quint16(module->TcpServer()->BoundPort()));
    ASSERT_EQ(device.login(QStringLiteral("tablet")), MSG_LOGIN_OK);
    device.sendFrame(MSG_UI_READY, "main.pnu");
    std::optional<pn::TPnFrame> canvas;
    ASSERT_TRUE(pntest::waitUntil([&] {
        auto f = device.readFrame(5);
        // Frames of other types, such as variables broadcasts, are read and dropped until the
        // picture comes.
        if (f && f->type == MSG_CANVAS_UPDATE)
            canvas = f;
        return canvas.has_value();
    }, 15000));
    // The name starts with the configured prefix "gallery", not with the listener's name
    // "Gallery".
    EXPECT_EQ(canvas->payload, R"({"name":"gallery.canvas","format":"0","data":")" + picture.toBase64() + "\"}");
}
