#pragma once
// The UI Manager: edits the UI library (uimanager.cfg) that devices are
// served. The window works on its own copy of the library from Execute;
// each change (add, delete, update) is written at once, and again when it
// closes: the file is read again and written back with only the window's
// own changes applied, so entries others (the designer) wrote meanwhile
// stay, and devices asking for the list get what the window shows. Panel
// files are copied into or deleted from the ui folder at once. A change
// that could not be written is tried again at the next write; when the
// program ends while the window is open (a stop signal, the display gone),
// what is left is written all the same, so the library keeps in step with
// the files already copied or deleted.
#include "common/Json.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

class QAction;
class QListWidget;
class QMenu;
class TPnHoverLabel;

// Draws a library item: icon, name, description, version and author.
class TUiLibraryItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TUiManagerForm final : public QDialog {
    Q_OBJECT
public:
    // dataFolder holds uimanager.cfg and the ui folder; programDir is where
    // PnDesigner is looked for (the server program's own folder).
    TUiManagerForm(const QString &dataFolder, const QString &programDir, QWidget *owner = nullptr);
    ~TUiManagerForm() override;

    // Loads the library, fills the list and shows the window modally; true
    // when it was left with "Close".
    bool Execute();
    // Reads a panel file's header and adds its entry, or replaces the entry
    // of that file name and moves it to the end.
    void AddUiInfo(const QString &path);
    void FillList();
    // Applies this window's changes to uimanager.cfg as it is now; false
    // when it was not written (the file is then left as it was).
    bool SaveManagerFile();
    // The program ends: every UI Manager open writes the changes it has not
    // written yet. Main thread.
    static void SaveOpenWindows();

    void btn_add_uiClick();
    void btn_remove_uiClick();
    void btn_closeClick();
    void Memu_UpdateClick();
    void Edit1Click();

    // The library as the window holds it; null when the file could not be
    // read as a JSON object, in which case nothing is recorded or written.
    const pn::Json *UiLibrary() const { return m_libraryValid ? &m_library : nullptr; }
    QString DesignerProgram() const;

    QWidget *PanelBar = nullptr;
    TPnHoverLabel *lab_add = nullptr;
    TPnHoverLabel *lab_delete = nullptr;
    TPnHoverLabel *lab_close = nullptr;
    QWidget *Shape1 = nullptr;
    QListWidget *ListBoxUiInfo = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Memu_Update = nullptr;
    QAction *Edit1 = nullptr;

    void done(int result) override;

private:
    // The selected item's entry; null when nothing is selected.
    const pn::Json *selectedEntry() const;
    // The ui-folder path of the entry's "filename", or empty (and logged
    // under context) when it is missing or not a plain file name.
    QString entryPanelPath(const pn::Json &entry, const QString &context) const;

    // The decoded icon of an entry; null (and logged once per entry and
    // icon text) when it is empty or no PNG.
    QImage entryIcon(const QString &key, const QString &iconText);

    // One change of this window: an entry put (added or replaced) or, with
    // no entry, a member removed.
    struct Change {
        QString key;
        std::optional<pn::Json> entry;
    };

    QString m_dataFolder;
    QString m_uiFolder;
    QString m_programDir;
    pn::Json m_library = pn::Json::object();
    bool m_libraryValid = false;
    std::vector<Change> m_changes;
    bool m_closed = false; // done() ran: the window closed as a window does
    QHash<QString, QString> m_iconReported; // member key -> icon text already reported
};
