#pragma once
// The server's one visible window: a small bar that lives in the system
// tray. Closing or minimising it only hides it; the server ends through
// "Shutdown" or the tray menu's "Exit". From the bar the user opens the
// server's dialogs and starts PnDesigner. Also here: the settings dialog
// (setup.ini) and the Plugins dialog.
#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTreeWidget;
class TAppServerModule;
class TPluginManager;
class TPnHoverLabel;

class TMainForm final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Where PnDesigner is looked for and the UI Manager starts it from;
        // empty: the running program's folder.
        QString programDir;
        // Unset: a tray icon when the desktop offers a tray. Without one the
        // window minimises instead of hiding, so it can always be reached.
        std::optional<bool> useTray;
    };

    // The module must outlive the window.
    explicit TMainForm(TAppServerModule &module, Options options = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The designer program beside the server.
    QString DesignerProgram() const;
    // "IP: <address>   Port: <port>": the port devices reach now, then in
    // brackets "not listening" when the server could not have its port, and
    // the saved port when it differs (it applies at the next start).
    QString HostText() const;

    void FormCreate();
    void ApplicationEvents1Minimize();
    void TrayIconAppDblClick();
    void menu_exitClick();
    void btn_managerClick();
    void btn_settingsClick();
    void btn_editorClick();
    void lab_mappingClick();
    void lab_listnersClick();
    void btn_pluginsClick();
    void Image_logoClick();

    bool ExitRequested = false;

    QWidget *Panel_Menu = nullptr;
    TPnHoverLabel *lab_mapping = nullptr;
    TPnHoverLabel *lab_plugins = nullptr;
    TPnHoverLabel *lab_editor = nullptr;
    TPnHoverLabel *lab_ui_manager = nullptr;
    TPnHoverLabel *lab_listners = nullptr;
    TPnHoverLabel *lab_settings = nullptr;
    TPnHoverLabel *lab_exit = nullptr;
    QWidget *Panel_Top = nullptr;
    QWidget *Shape1 = nullptr;
    QLabel *Image_logo = nullptr;
    QLabel *lab_host = nullptr;
    QLabel *lab_version = nullptr;
    // Shown while setup.ini holds no server key.
    QLabel *lab_no_key = nullptr;
    QSystemTrayIcon *TrayIconApp = nullptr; // null without a tray
    QMenu *PopupMenuTray = nullptr;
    QAction *menu_manager = nullptr;
    QAction *menu_exit = nullptr;

signals:
    // The window closed for good: the program ends.
    void programExit();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hideToTray();
    void showKeyState();

    TAppServerModule &m_module;
    QString m_programDir;
    int m_startPort; // the port setting the server started with
};

class TSettingsForm final : public QDialog {
    Q_OBJECT
public:
    // setAutorun applies the "Start with Windows" box whenever the user
    // changes it; autorunEnabled tells whether the entry exists, which the
    // box shows when the dialog opens (empty: setup.ini's AUTORUN).
    TSettingsForm(const QString &dataFolder, std::function<void(bool)> setAutorun,
                  std::function<bool()> autorunEnabled = {}, QWidget *owner = nullptr);

    // Fills the controls from setup.ini and shows the dialog modally; true
    // when it was left with "Save".
    bool Execute();

    void btn_saveClick();
    void btn_closeClick();
    void cb_autorunClick();

    QString SetupPath() const;

    QCheckBox *cb_autorun = nullptr;
    QCheckBox *cb_debug_log = nullptr;
    QCheckBox *cb_block = nullptr;
    QCheckBox *cb_sys_info = nullptr;
    QCheckBox *cb_controller = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *e_port = nullptr;
    QWidget *PanelBar = nullptr;
    QPushButton *btn_save = nullptr;
    QPushButton *btn_close = nullptr;

private:
    QString m_dataFolder;
    std::function<void(bool)> m_setAutorun;
    std::function<bool()> m_autorunEnabled;
};

class TPluginManagerForm final : public QDialog {
    Q_OBJECT
public:
    // manager may be null (no plug-in host): the list stays empty and
    // nothing can be added.
    TPluginManagerForm(TPluginManager *manager, const QString &pluginFolder, QWidget *owner = nullptr);

    // Fills the list and shows the dialog modally; true when closed with "Close".
    bool Execute();
    void FillList();

    void btn_add_pluginClick();
    void btn_delete_pluginClick();
    void btn_closeClick();

    QWidget *PanelBar = nullptr;
    QPushButton *btn_add_plugin = nullptr;
    QPushButton *btn_delete_plugin = nullptr;
    QPushButton *btn_close = nullptr;
    QTreeWidget *ListViewPL = nullptr;

private:
    TPluginManager *m_manager; // not owned
    QString m_pluginFolder;
};
