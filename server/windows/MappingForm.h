#pragma once
// "Mapping": edits the controller mapping in mapping.cfg. It works on a
// private map and saves it on "Close"; the live map is left alone (it keeps
// acting while the dialog is open) until its owner reloads it after OK.
//
// While the dialog exists it is the server module's learn callback: a
// double-clicked row takes the controller and input of the next release.
#include <QDialog>
#include <memory>

class QAction;
class QMenu;
class QTreeWidget;
class TAppServerModule;
class TControllerMap;
class TPnHoverLabel;

class TMappingForm : public QDialog {
    Q_OBJECT
public:
    // module: the server whose controller inputs the dialog learns from;
    // null learns nothing. It must outlive the dialog.
    explicit TMappingForm(TAppServerModule *module, QWidget *parent = nullptr);
    ~TMappingForm() override;

    // Loads mapping.cfg from the folder and shows the dialog modally; true
    // when it was left with "Close", which saved the file.
    bool Execute(const QString &dataFolder);

    // The learn callback: presses are ignored, a release fills the waiting row.
    void LearnInput(const QString &device, const QString &input, bool pressed, const QString &product);
    void RefreshList();
    void StopWaiting();

    void lab_variableClick();
    void lab_keyClick();
    void lab_addClick();
    void lab_removeClick();
    void ResetButton1Click();
    void lab_closeClick();
    void MappingListViewDblClick();
    void MappingListViewClick();

    static constexpr int kVariableView = 1; // entries with a COMMAND
    static constexpr int kKeyView = 2;      // entries with a KEY

    QString MapFolder;
    std::unique_ptr<TControllerMap> EditMap;
    int WaitingRow = -1; // the list row that waits for a controller input
    int ViewMode = kVariableView;

    // Columns: "Variable" or "Key", "Input", "Controller", "reset". Each
    // row keeps its entry's position in Qt::UserRole of column 0.
    QTreeWidget *MappingListView = nullptr;
    TPnHoverLabel *lab_variable = nullptr;
    TPnHoverLabel *lab_key = nullptr;
    TPnHoverLabel *lab_close = nullptr;
    TPnHoverLabel *lab_add = nullptr;
    TPnHoverLabel *lab_remove = nullptr;
    QMenu *PopupMenuMap = nullptr;
    QAction *ResetButton1 = nullptr; // "Reset Input"

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int selectedRow() const;
    void releaseLearn();

    TAppServerModule *m_module;
};
