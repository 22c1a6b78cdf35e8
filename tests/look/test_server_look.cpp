// PnServer as a reader sees it, on a 1366 x 768 screen: the tray window and
// every window, dialog, message box and menu it leads to, opened with the
// labels a user clicks, each grabbed and measured.
#include "look/LookSteps.h"
#include "look/ReadableLook.h"
#include "windows/ModalHelper.h"

#include "server/core/MainModuleWin.h"
#include "server/core/PnPanelTcpServer.h"
#include "server/windows/ListnerManagerWin.h"
#include "server/windows/MainWin.h"
#include "server/windows/MappingForm.h"
#include "server/windows/PnHoverLabel.h"
#include "server/windows/PnListenerEditForm.h"
#include "server/windows/UiManagerWin.h"

#include "common/LogFile.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using pntest::click;
using pntest::look::checkAndClose;
using pntest::look::contextMenuOn;
using pntest::look::expectReadable;
using pntest::look::later;
using pntest::look::whileOpen;

namespace {


// Every listener kind once, none running.
const char *const kListeners = R"({"version":"1","name":"PN Listeners","listeners":[)"
                               R"({"TPnListenerSystem":{"name":"System","description":"CPU and memory","enabled":false}},)"
                               R"({"TPnListenerAudio":{"name":"Audio","enabled":false}},)"
                               R"({"TPnListenerOpenHW":{"name":"Sensors","enabled":false}},)"
                               R"({"TPnListenerTCPServer":{"name":"TCP","enabled":false}},)"
                               R"({"TPnListenerUDPServer":{"name":"UDP","enabled":false}},)"
                               R"({"TPnListenerRSS":{"name":"News","enabled":false}},)"
                               R"({"TPnListenerWeatherApi":{"name":"Weather","enabled":false}},)"
                               R"({"TPnListenerGallery":{"name":"Gallery","enabled":false}},)"
                               R"({"TPnListenerDatabase":{"name":"Database","enabled":false}}]})";

class ServerLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QDir(dir.path()).mkpath(QStringLiteral("Data/ui"));
        dir.write(QStringLiteral("Data/setup.ini"), "[TCP]\r\nPORT=0\r\n");
        dir.write(QStringLiteral("Data/listeners.cfg"), kListeners);
        dir.write(QStringLiteral("Data/mapping.cfg"),
                  R"({"0":{"CID":"","INPUT":"3","NAME":"Pad","KEY":"","COMMAND":"volume"}})");
        dir.write(QStringLiteral("Data/uimanager.cfg"),
                  R"({"Pump.pnu":{"version":"1.0","name":"Pump","width":"1024","height":"768","hidden":"false",)"
                  R"("filename":"Pump.pnu","author":"Plant crew","url":"","description":"Pumps","icon":""}})");
        TAppServerModule::Options options;
        options.programDir = dir.path();
        options.programPath = dir.file(QStringLiteral("PnServer"));
        options.autostartConfigHome = config.path();
        options.createTcpServer = [](TAppServerModule &m) { return std::make_unique<TPnPanelTcpServer>(m, true); };
        module = std::make_unique<TAppServerModule>(std::move(options));
        module->DataModuleCreate();
        TMainForm::Options windowOptions;
        windowOptions.programDir = dir.path();
        windowOptions.useTray = false;
        window = std::make_unique<TMainForm>(*module, windowOptions);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        module.reset();
    }

    pntest::TempDir dir, config;
    std::unique_ptr<TAppServerModule> module;
    std::unique_ptr<TMainForm> window;
};

TEST_F(ServerLook, TrayWindowAndItsMenu)
{
    expectReadable(window.get(), QStringLiteral("server-tray-window"));
    whileOpen("tray menu", [this] { window->PopupMenuTray->popup(window->mapToGlobal(QPoint(20, 20))); },
              checkAndClose(QStringLiteral("server-tray-menu")));
}

TEST_F(ServerLook, SettingsShowsTickedBoxesAndTheLoginCaption)
{
    whileOpen("Settings", [this] { click(window->lab_settings); }, [](QWidget *w) {
        auto *form = qobject_cast<TSettingsForm *>(w);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->cb_autorun->text(), QStringLiteral("Start at login"));
        // "Use system info" is on by default; its tick must look like one:
        // as strong against its box as the caption is against the panel.
        ASSERT_TRUE(form->cb_sys_info->isChecked());
        expectReadable(w, QStringLiteral("server-settings"));
        const QImage shot = w->grab().toImage();
        QStyleOptionButton opt;
        opt.initFrom(form->cb_sys_info);
        const QRect box = form->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, form->cb_sys_info);
        const QRect inWindow(form->cb_sys_info->mapTo(w, box.topLeft()), box.size());
        EXPECT_GE(pntest::look::measuredContrast(shot, inWindow.adjusted(2, 2, -2, -2)), pntest::look::kMinimumContrast)
            << "the tick of a ticked box is faint";
        w->close();
    });
}

TEST_F(ServerLook, MappingAndItsDialogs)
{
    whileOpen("Mapping", [this] { click(window->lab_mapping); }, [](QWidget *w) {
        auto *form = qobject_cast<TMappingForm *>(w);
        ASSERT_NE(form, nullptr);
        expectReadable(w, QStringLiteral("server-mapping"));
        // The label buttons are 21-pixel captions.
        for (TPnHoverLabel *l : {form->lab_variable, form->lab_key, form->lab_close, form->lab_add, form->lab_remove})
            EXPECT_EQ(QFontInfo(l->font()).pixelSize(), 21) << l->text().toStdString();
        // The Add/Remove bar is on the screen.
        const QRect screen = w->screen()->availableGeometry();
        EXPECT_LE(form->lab_add->mapToGlobal(QPoint(0, form->lab_add->height())).y(), screen.bottom() + 1);
        whileOpen("Variabel", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-mapping-variable")));
        click(form->lab_key);
        whileOpen("New Key", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-mapping-key")));
        whileOpen("mapping menu", [form] { contextMenuOn(form->MappingListView->viewport(), QPoint(20, 10)); },
                  checkAndClose(QStringLiteral("server-mapping-menu")));
        w->close();
    });
}

TEST_F(ServerLook, UiManagerAndItsDialogs)
{
    whileOpen("UI Manager", [this] { click(window->lab_ui_manager); }, [](QWidget *w) {
        auto *form = qobject_cast<TUiManagerForm *>(w);
        ASSERT_NE(form, nullptr);
        expectReadable(w, QStringLiteral("server-ui-manager"));
        whileOpen("Add UI", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-ui-manager-add")));
        ASSERT_GT(form->ListBoxUiInfo->count(), 0);
        form->ListBoxUiInfo->setCurrentRow(0);
        whileOpen("Delete UI", [form] { click(form->lab_delete); }, checkAndClose(QStringLiteral("server-question")));
        whileOpen("UI menu", [form] { contextMenuOn(form->ListBoxUiInfo->viewport(), QPoint(20, 20)); },
                  checkAndClose(QStringLiteral("server-ui-manager-menu")));
        w->close();
    });
}

TEST_F(ServerLook, ListenersManagerAndEveryEditForm)
{
    whileOpen("Listeners", [this] { click(window->lab_listners); }, [](QWidget *w) {
        auto *form = qobject_cast<TListnerEditForm *>(w);
        ASSERT_NE(form, nullptr);
        QListWidget *list = form->ListBoxListners;
        ASSERT_EQ(list->count(), 9);
        expectReadable(w, QStringLiteral("server-listeners"));
        whileOpen("Add Listener", [form] { click(form->lab_add); }, checkAndClose(QStringLiteral("server-add-listener")));
        list->setCurrentRow(0);
        whileOpen("Remove", [form] { click(form->lab_remove); }, checkAndClose(QStringLiteral("server-remove-question")));
        whileOpen("listener menu",
                  [list] { contextMenuOn(list->viewport(), list->visualItemRect(list->item(0)).center()); },
                  checkAndClose(QStringLiteral("server-listener-menu")));
        for (int row = 0; row < list->count(); ++row) {
            const QString name = form->RowListener(row)->Name();
            SCOPED_TRACE(name.toStdString());
            list->scrollToItem(list->item(row));
            const QPoint at = list->visualItemRect(list->item(row)).center();
            whileOpen("edit form", [list, at] {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            }, checkAndClose(QStringLiteral("server-listener-") + name));
        }
        // A refused Save explains itself in a message box over the form.
        const int tcp = 3;
        list->scrollToItem(list->item(tcp));
        const QPoint at = list->visualItemRect(list->item(tcp)).center();
        whileOpen("TCP form", [list, at] {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }, {[](QWidget *edit) {
                auto *port = edit->findChild<QLineEdit *>(QStringLiteral("e_port"));
                ASSERT_NE(port, nullptr);
                port->setText(QStringLiteral("99999999999"));
                auto *save = edit->findChild<TPnHoverLabel *>(QStringLiteral("btn_save"));
                ASSERT_NE(save, nullptr);
                later([save] { click(save); });
            },
            checkAndClose(QStringLiteral("server-listener-save-refused")),
            [](QWidget *edit) { edit->close(); }});
        w->close();
    });
}

TEST_F(ServerLook, PluginsAndTestSend)
{
    whileOpen("Plugins", [this] { window->btn_pluginsClick(); }, [](QWidget *w) {
        auto *form = qobject_cast<TPluginManagerForm *>(w);
        ASSERT_NE(form, nullptr);
        expectReadable(w, QStringLiteral("server-plugins"));
        // "Add" and "Delete" stand apart.
        const QRect add = form->btn_add_plugin->geometry();
        const QRect del = form->btn_delete_plugin->geometry();
        const int addText = form->btn_add_plugin->fontMetrics().horizontalAdvance(form->btn_add_plugin->text());
        const int delText = form->btn_delete_plugin->fontMetrics().horizontalAdvance(form->btn_delete_plugin->text());
        const int gap = (del.center().x() - delText / 2) - (add.center().x() + addText / 2);
        EXPECT_GE(gap, 20) << "the captions run together";
        whileOpen("Add plug-in", [form] { click(form->btn_add_plugin); }, checkAndClose(QStringLiteral("server-plugins-add")));
        w->close();
    });
    whileOpen("test send", [this] { click(window->Image_logo); }, checkAndClose(QStringLiteral("server-test-send")));
}

} // namespace
