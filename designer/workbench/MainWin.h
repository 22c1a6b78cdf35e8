#pragma once
// PnDesigner's main window: the project being edited, the design canvas,
// the palette, the object tree, the property panel host and the status
// bar, with the editing state the canvas commands share.
//
// Every frame is painted into OffscreenBitmap first (project, then the
// selection frame) and copied onto the canvas in one draw. Every modal step
// goes through the main module's dialog service; dialogs and menus that a
// mouse handler would open are queued until the handler has returned.
//
// Every change to the project (panel, canvas, menu, dialog) marks it
// modified: Save is enabled and the title shows "*". Exit, closing the
// window, New, Open and opening a library panel first ask what to do with
// unsaved changes; a command that saves, runs, exports or leaves first
// takes what is typed but not yet confirmed in the property panel.
//
// Units: MainWin.cpp builds the window, paints and hosts property panels;
// MainWinMouse.cpp is the canvas editing; MainWinCommands.cpp holds the
// file commands, the test run, the object tree and the context menus.
// UI thread only.
#include "common/ColorText.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/workbench/PnDesignState.h"

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <array>
#include <map>
#include <memory>
#include <functional>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;
class TDataModuleStyle;
class TMainModule;
class TPnCanvasBox;
class TPnSettingsForm;
class TPnTreeView;
namespace pn::recovery {
class KeptCopy;
}

inline constexpr int kCanvasMinSize = 1;
inline constexpr int kCanvasMaxSize = 16384;

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and its empty 1024 x 768 project, then opens
    // panelPath when it is not empty.
    TMainForm(TMainModule &module, const TDataModuleStyle &style, const QString &panelPath = QString());
    ~TMainForm() override;

    // --- Rendering
    void RenderCanvas();
    void DrawSelectionFrame(int left, int top, int right, int bottom);
    void PresentCanvas();
    void ApplyEditorSettings();
    // The canvas, its bitmap and the off-screen bitmap take the size,
    // each side clamped to 1 .. 16384.
    void SetCanvasSize(int width, int height);

    // --- Project and tree (MainWinCommands.cpp)
    // Frees the open project and loads the file. A load that fails keeps
    // the project as it was; a partly read one forgets its file name so it
    // cannot overwrite the file it came from. True only when the whole
    // file was read and the project now stands for it.
    bool OpenProjectFile(const QString &path);
    // Starts a 1024 x 600 project, runs the project settings dialog and
    // saves it to fileName (a library panel: into the ui folder under its
    // name).
    void NewProject(const QString &fileName, bool library);
    void BuildObjectTree();
    void UpdateMenuChecks();

    // --- Toolbar file commands and test run (MainWinCommands.cpp)
    void btn_NewClick();
    void btn_openClick();
    void btn_saveClick();
    void btn_save_asClick();
    void btn_exportClick();
    void btn_test_runClick();
    void btn_projectClick();
    void bnt_actionsClick();

    // --- Context menus (MainWinCommands.cpp)
    void PopupMenu_BoxPopup();
    void PopupMenu_TreeViewPopup();
    void menu_align_nonClick();
    void menu_align_leftClick();
    void menu_align_topClick();
    void menu_align_rightClick();
    void menu_align_bottomClick();
    void menu_align_allClick();
    void MenuItem_MoveToTopClick();
    void MenuItemMoveUpClick();
    void MenuItemMoveDownClick();
    void MenuItemMoveBottomClick();
    void MenuItemVisibleClick();
    void menu_lockClick();
    void menu_deleteClick();
    void menu_copyClick();
    void menu_pasteClick();
    void MenuItemNewPageWClick();
    void MenuItemNextPageWClick();
    void MenuItemDeletePageWClick();
    void MenuItemGoToPageClick();

    // --- Property panel host
    void OpenPropertyPanel();
    void RefreshPropertyPanel();
    void PropertyPanelChanged(QObject *sender);
    // Writes into its object what the open property panel holds typed but
    // not confirmed.
    void CommitPanelEdits();

    // --- Unsaved changes
    bool Modified() const { return m_modified; }
    // Before the project is closed or replaced: true when that may happen
    // (nothing unsaved, saved now, or the user discards the changes);
    // false when the user cancels or the save did not happen.
    bool ConfirmUnsavedChanges();

    // --- Work kept over a signal (RecoveryCopy.cpp)
    // When the program is stopped from outside: unsaved changes (typed
    // values included) go to this window's own copy in the data folder
    // (the copy it opened, or a new one), never over the project's own file
    // nor over another window's copy. False (logged) when they could not be
    // kept.
    bool KeepUnsavedWork();
    // At start: the copies earlier runs kept that no other window holds are
    // offered, to open one (the project then stands for its own file again,
    // unsaved; the copy stays until the work is saved or thrown away) or to
    // discard them.
    void OfferUnsavedWork();

    // Shows the window maximised at start, with a normal size (taken when
    // it is un-maximised) that fits the screen's free area with its frame.
    void ShowAtStart();

    // --- Canvas editing (MainWinMouse.cpp)
    void pBoxMouseDown(Qt::MouseButton button, double x, double y, QPoint globalPos = QPoint());
    // buttons: those held during the move; a drag goes on only while its
    // left button is held.
    void pBoxMouseMove(double x, double y, Qt::MouseButtons buttons = Qt::LeftButton);
    void pBoxMouseUp(double x, double y);
    void pBoxDblClick();
    int HandleAt(int x, int y);
    void ResizeByHandle(int handle, int x, int y);
    // The new object, or null when nothing was added.
    TPnCustomObject *CreateObject(int kind, int left, int top, int right, int bottom);
    void ShowObjectInfo();
    void EditObjectText();
    // A palette button or "Add Object" item: the next press places the kind.
    void PaletteClick(int kind);
    void btn_selectClick();

    // --- Toolbar
    void btn_settingsClick();
    void btn_closeClick();
    void PN_Project_ViewClick();
    void TimerRenderTimer();

    // --- Read access for the window's commands and tests
    TPnProjectContainer &Project() { return *m_project; }
    TPnCustomObject *Selected() const { return m_selected; }
    void SetSelected(TPnCustomObject *object) { m_selected = object; }
    bool FrameShown() const { return m_frameShown; }
    TPnCustomObject *CopiedObject() const { return m_copiedObject; }
    bool LibraryMode() const { return m_libraryMode; }
    void SetLibraryMode(bool on) { m_libraryMode = on; }
    QPoint DownPoint() const { return m_downPoint; }
    bool TestRun() const { return m_testRun; }
    int CanvasWidth() const { return m_canvasWidth; }
    int CanvasHeight() const { return m_canvasHeight; }
    int BoxSize() const { return m_boxSize; }
    pn::Argb SelectFrameColor() const { return m_selectFrameColor; }
    const QImage &OffscreenBitmap() const { return m_offscreen; }
    TPnSettingsForm *PropertyPanel() const { return m_propertyPanel.get(); }
    TMainModule &Module() const { return m_module; }

    // --- UI library (MainWinLibrary.cpp)
    // The Library button: the "Open UI" dialog, then the chosen library
    // panel is opened or a new one started. Library mode is switched on
    // only once that has worked.
    void btn_brows_libraryClick();
    // Opens the ui folder's panel of that file name; false (reported) when
    // the name is not a plain file name or the panel could not be opened.
    bool OpenLibraryPanel(const QString &fileName);
    // Saves the project as a new library panel, the ui folder's Name +
    // ".pnu" (asking first when that file exists), and registers it; false
    // when nothing was saved.
    bool SaveNewLibraryPanel();
    // Adds or replaces the open project's entry in uimanager.cfg; false
    // (logged) when the library was left as it was.
    bool RegisterInLibrary();

    // --- Controls, named as their objectName
    QWidget *Layout_Top_Bar;
    QToolButton *btn_New, *btn_brows_library, *btn_open, *btn_save, *btn_save_as, *btn_export, *btn_test_run,
        *btn_project, *btn_select, *btn_Objects, *bnt_actions, *btn_settings, *btn_close;
    QWidget *rect_Top_Blue_Line;
    QWidget *Layout_Left;
    QTreeWidget *PN_Project_View;
    QSplitter *Splitter1;
    QWidget *Center_Rect;
    QLabel *lab_projectname;
    QScrollArea *ScrollBoxEditWin;
    TPnCanvasBox *pBox;
    QWidget *Layout_Bottom;
    QLabel *lab_filename;
    QWidget *Layout_Info;
    QLabel *l_info;
    QLabel *lab_count;
    QFrame *MultiViewObjects;
    std::map<int, QToolButton *> PaletteButtons; // by kind code
    QWidget *Rectangle1;
    QWidget *rect_Right_Content;
    QScrollArea *VertScrollBoxSettings;
    QMenu *PopupMenu_Box;
    QMenu *PopupMenu_TreeView;
    // Canvas menu items
    QMenu *MenuItemPages, *menu_align, *MenuItem_order;
    QAction *menu_align_non, *menu_align_left, *menu_align_top, *menu_align_right, *menu_align_bottom,
        *menu_align_all;
    QAction *menu_copy, *menu_paste, *menu_lock, *menu_delete;
    // Tree menu items
    QMenu *MenuItemOrderW, *MenuItemPageW;
    QAction *MenuItemVisible, *MenuItemGoToPage, *MenuItemDeleteW;
    QTimer *TimerRender;
    QImage DefaultImage; // 96 x 96, the icon of new projects

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Asks about unsaved changes; the window stays open on Cancel or when
    // the save fails.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolbar();
    void buildPalette();
    void buildCanvasMenu();
    // The toolbar icon of that name unless icon is given.
    QToolButton *toolButton(const QString &name, const QString &caption, QWidget *parent, const QIcon &icon = QIcon());
    // Selects the object at DownPoint; repaints unless told not to.
    void selectAtPoint(bool repaint);
    // The press steps of pBoxMouseDown.
    void pressOnCanvas(Qt::MouseButton button, double x, double y, QPoint globalPos);
    // Ends a move or resize as its release would, without a new position:
    // when a menu opens, or a move shows the button no longer held.
    void endDrag();
    // A drag that changed the selection's place or size changed the project.
    void noteDragResult();
    // changed: the object the change was made to; its drawing errors are
    // told again at the next paint, the others' only once.
    void markModified(const TPnCustomObject *changed = nullptr);
    void markSaved();
    // Text typed into the panel and not yet confirmed shows as a change
    // (Save enabled, "*") until it is confirmed or typed back.
    void showTypedEdits();
    // A name no object of the project has: the wanted one, or its stem
    // (without trailing digits) followed by 2, 3 ...
    QString uniqueObjectName(const QString &wanted) const;
    void queueModal(std::function<void()> step);
    // MainWinCommands.cpp
    void buildCommandMenus();
    void connectCommands();
    void alignSelected(int code, QAction *item);
    void orderSelected(int how);
    // Closes the property panel and forgets every pointer into the
    // project's objects, before they are freed.
    void forgetObjects();
    void refreshFileLabels();
    // Saves to path; a failure is logged and shown, and false returned.
    bool saveProject(const QString &path);
    // Runs write (a save of the project) with the panel in its design state,
    // also during a test run, and puts the run's state back after.
    pn::Status asDesigned(const std::function<pn::Status()> &write);
    // Save: asks for a name when the project has none; true when saved.
    bool saveToProjectFile();
    // What the last open left out of the panel, for the user to read.
    QString leftOutText(const QString &fileName) const;
    QString leftOutLines() const;
    // Before saving to path: true unless path is the file the open panel
    // was read from with objects left out and the user does not want them
    // gone from it.
    bool confirmSaveOver(const QString &path);
    // Called after a library panel was saved (Save in library mode, a new
    // library panel). The UI library unit writes the panel's entry here;
    // until then it does nothing.
    void libraryPanelSaved();
    // RecoveryCopy.cpp: the work the opened copy held was saved or thrown
    // away, so the copy goes; nothing once the work was kept for the next
    // start.
    void dropKeptCopy();

    TMainModule &m_module;
    // Shape of the toolbar and palette tiles (TDataModuleStyle::StyleBookPn).
    QString m_toolbarStyle;
    std::unique_ptr<TPnProjectContainer> m_project;
    std::unique_ptr<TPnTreeView> m_tree;
    std::unique_ptr<TPnSettingsForm> m_propertyPanel;
    QImage m_offscreen;

    TPnCustomObject *m_selected = nullptr;     // not owned
    TPnCustomObject *m_copiedObject = nullptr; // not owned
    int m_canvasWidth = 1024;
    int m_canvasHeight = 768;
    bool m_frameShown = false;
    bool m_buttonDown = false;
    bool m_moving = false;
    bool m_resizing = false;
    bool m_addPending = false;
    int m_pendingKind = 100;
    int m_activeHandle = -1;
    QPoint m_downPoint;
    QPoint m_lastPoint;
    bool m_testRun = false;
    // The design as it was when the test run began; put back when it ends.
    std::optional<TPnDesignState> m_designState;
    bool m_libraryMode = false;
    bool m_modified = false;
    // The kept copy this window opened, held while its work is unsaved.
    std::unique_ptr<pn::recovery::KeptCopy> m_keptCopy;
    bool m_workKept = false; // KeepUnsavedWork has written it
    // The file the open panel was read from with objects left out, and
    // what was left out; empty when the panel holds all of its file.
    QString m_leftOutOf;
    QStringList m_leftOut;
    bool m_typedShown = false;          // showTypedEdits marks the project
    bool m_saveEnabledBeforeTyping = false;
    // The selection and its rectangle when the current drag began.
    TPnCustomObject *m_dragObject = nullptr; // not owned; compared only
    std::array<int, 4> m_dragStart{}; // left, top, width, height
    int m_boxSize = 8;
    pn::Argb m_selectFrameColor = 0xFF26BAF4;
};
