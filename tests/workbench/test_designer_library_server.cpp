// The designer and the server agree on the UI library: a panel the designer
// saves into the library is listed and served to a device on loopback.
#include "WorkbenchFixture.h"

#include "common/UiLibrary.h"
#include "designer/model/PnLabelObj.h"
#include "designer/workbench/OpenUIWin.h"
#include "designer/workbench/ProjectSettingsWin.h"
#include "server/PanelTestClient.h"
#include "server/core/MainModuleWin.h"
#include "server/core/MessageTypes.h"
#include "server/core/PnPanelTcpServer.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

class DesignerServerLibraryTest : public pntest::WorkbenchTest {};

} // namespace

TEST_F(DesignerServerLibraryTest, PanelSavedIntoTheLibraryIsListedAndServed)
{
    dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
    TAppServerModule::Options options;
    options.programDir = dir.path();
    options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
    TAppServerModule server(std::move(options));
    server.DataModuleCreate();
    ASSERT_TRUE(server.TcpServer() && server.TcpServer()->Active());
    ASSERT_EQ(QDir(server.DataFolder()).canonicalPath(), QDir(module->DataFolder).canonicalPath());
    // The server's first start leaves an empty library, so the designer's
    // library is there for a new user.
    QFile library(pn::uiLibraryPath(server.DataFolder()));
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    ASSERT_EQ(library.readAll(), pn::uiLibraryBytes(pn::Json::object()));
    library.close();

    // Library, New, named in the project settings, then edited and saved.
    dialogs.DialogHandlers.push_back([](QDialog &d) { dynamic_cast<TOpenUIForm &>(d).btn_new->click(); });
    dialogs.DialogHandlers.push_back([](QDialog &d) {
        auto &settings = dynamic_cast<TProjectSettingsForm &>(d);
        settings.e_name->setText(QStringLiteral("Pump"));
        settings.btn_ok->click();
    });
    window->btn_brows_library->click();
    ASSERT_TRUE(window->LibraryMode());
    TPnProjectContainer &project = window->Project();
    project.Description = QStringLiteral("Pumpe für Küche");
    auto label = std::make_unique<TPnLabelObject>(project.ProjectData.get());
    label->Name = QStringLiteral("lbl");
    project.AddObject(std::move(label));
    window->btn_save->click();

    pntest::PanelTestClient device(quint16(server.TcpServer()->BoundPort()));
    auto next = [&](int type) { return device.awaitFrame(type); };
    device.readGreeting();
    device.sendFrame(MSG_LOGIN, "tablet");
    ASSERT_TRUE(next(MSG_LOGIN_OK).has_value());

    device.sendEmpty(MSG_UI_LIST);
    auto list = next(MSG_UI_LIST);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->payload, pn::uiLibraryBytes(pn::readUiLibrary(pn::uiLibraryPath(server.DataFolder())).library).mid(3));
    auto parsed = pn::parseJson(list->payload);
    ASSERT_TRUE(parsed.ok());
    const pn::Json &entry = (*parsed)["Pump.pnu"];
    EXPECT_EQ(pn::uiEntryText(entry, "name"), QStringLiteral("Pump"));
    EXPECT_EQ(pn::uiEntryText(entry, "width"), QStringLiteral("1024"));
    EXPECT_EQ(pn::uiEntryText(entry, "description"), QStringLiteral("Pumpe für Küche"));

    // The device asks for the panel by the entry's file name.
    device.sendFrame(MSG_GETUI, pn::uiEntryText(entry, "filename")->toUtf8());
    auto file = next(MSG_UI_FILE);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->payload, project.SaveToBytes(pn::JsonLayout::Compact).mid(3));
    EXPECT_TRUE(file->payload.contains("\"lbl\""));
}
