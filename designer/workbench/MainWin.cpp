/*
 * Builds the designer's main window and keeps its shared state: the project, the selected object,
 * the offscreen picture, the property panel and the modified flags. Painting takes one path: the
 * project draws into m_offscreen, the selection frame goes over it, and PresentCanvas copies the
 * result to the canvas box. An edit in the property panel comes back through PropertyPanelChanged,
 * which marks the project modified, aligns the objects, repaints and reloads the panel. Closing
 * the window first commits what is typed in the panel, so that the question about unsaved changes
 * counts it too.
 */
#include "designer/workbench/MainWin.h"
#include "common/LogFile.h"
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/workbench/ActionsWin.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/EditorSettingsWin.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/PnCanvasBox.h"
#include "designer/workbench/PnIcons.h"
#include "designer/workbench/PnObjectKinds.h"
#include "designer/workbench/PnSettingsForms.h"
#include "designer/workbench/PnTreeView.h"
#include "designer/workbench/RecoveryCopy.h"
#include "designer/workbench/SaveChangesWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The parent owns the line. Its height of 70 fits into the toolbar's 90 less the margins of 5
// above and below.
QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedSize(1, 70);
    pn::look::paintArea(line, QColor(0x6C, 0x6C, 0x6C), pn::designerlook::kLightText);
    return line;
}

// A label that shows as much of its text as fits, with "..." where it is
// cut: a long file path must not widen the window past the screen.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // A width of 0 here and in sizeHint means the text never asks the layout for room; the label
    // gets its width from the stretch factor it is added with. The height still follows the font.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    // Replaces QLabel's own painting, so text() keeps the full path and the cut is worked out anew
    // at each paint: a wider window shows more of it. Cutting in the middle keeps the start of the
    // path and the file name at its end.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect box = contentsRect();
        p.setPen(palette().color(foregroundRole()));
        p.drawText(box, int(alignment()) | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, box.width()));
    }
};

// Keeps the hover fill of the toolbar and palette tiles true to the
// pointer. Qt marks a tile as under the pointer when the pointer enters it
// and clears that when it leaves; while a modal dialog or a popup holds the
// pointer no leave comes, and the fill stayed on after it closed.
class TileHover final : public QObject {
public:
    // The window is the parent and frees this object, so the creator needs no pointer to it. The
    // palette is a window of its own and needs its own filter.
    TileHover(QWidget *window, QWidget *toolbar, QWidget *palette)
        : QObject(window), m_toolbar(toolbar), m_palette(palette)
    {
        window->installEventFilter(this);
        palette->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The palette is told apart first, because the main window gets Show and Hide events too,
        // and those must not count as the palette opening or closing.
        if (watched == m_palette) {
            if (type == QEvent::Show) {
                // The open palette takes the pointer, so no toolbar tile may stay lit behind it.
                follow(m_toolbar, false);
            } else if (type == QEvent::Hide) {
                // The palette's tiles are cleared for its next opening, and the toolbar is
                // measured again, since the pointer may now rest on one of its tiles.
                follow(m_palette, false);
                follow(m_toolbar, true);
            }
        } else if (type == QEvent::WindowBlocked) {
            // Qt sends WindowBlocked when a modal dialog shuts the window off and WindowUnblocked
            // when it is free again.
            follow(m_toolbar, false);
        } else if (type == QEvent::WindowUnblocked) {
            follow(m_toolbar, true);
        }
        // The filter only watches; false lets the event go on to its receiver.
        return false;
    }

private:
    // Each tile of the area is under the pointer only if the pointer is
    // over it now (and pointerCounts).
    static void follow(QWidget *area, bool pointerCounts)
    {
        const QPoint pointer = QCursor::pos();
        for (QToolButton *tile : area->findChildren<QToolButton *>()) {
            // toolButton() sets this property; other tool buttons inside the area keep Qt's own
            // handling.
            if (!tile->property("pnToolbar").toBool())
                continue;
            const bool under =
                pointerCounts && tile->isVisible() && tile->rect().contains(tile->mapFromGlobal(pointer));
            // A tile that is already right is not repainted.
            if (tile->testAttribute(Qt::WA_UnderMouse) == under)
                continue;
            tile->setAttribute(Qt::WA_UnderMouse, under);
            // Changing the attribute does not repaint the tile by itself.
            tile->update();
        }
    }

    QWidget *m_toolbar;
    QWidget *m_palette;
};

} // namespace

TMainForm::TMainForm(TMainModule &module, const TDataModuleStyle &style, const QString &panelPath)
    : m_module(module)
{
    setObjectName(QStringLiteral("MainForm"));
    // "[*]" shows as "*" while the project has unsaved changes.
    setWindowTitle(QStringLiteral("Panelon: PnDesigner[*]"));
    using namespace pn::designerlook;
    // Must be set before buildToolbar and buildPalette, which both apply it.
    m_toolbarStyle = style.StyleBookPn;

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setCentralWidget(central);
    pn::look::paintArea(central, kWindowBack, kLightText);

    buildToolbar();
    // The toolbar was made as a child of the window; adding it to this layout moves it under the
    // central widget.
    outer->addWidget(Layout_Top_Bar);
    rect_Top_Blue_Line = new QWidget(central);
    rect_Top_Blue_Line->setObjectName(QStringLiteral("rect_Top_Blue_Line"));
    rect_Top_Blue_Line->setFixedHeight(6);
    pn::look::paintArea(rect_Top_Blue_Line, kWindowBack, kLightText);
    outer->addWidget(rect_Top_Blue_Line);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    outer->addLayout(body, 1);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    body->addWidget(Splitter1, 1);

    Layout_Left = new QWidget(Splitter1);
    Layout_Left->setObjectName(QStringLiteral("Layout_Left"));
    Layout_Left->setMinimumWidth(20);
    pn::look::paintArea(Layout_Left, kBarBack, kLightText);
    auto *leftLayout = new QVBoxLayout(Layout_Left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    PN_Project_View = new QTreeWidget(Layout_Left);
    PN_Project_View->setObjectName(QStringLiteral("PN_Project_View"));
    PN_Project_View->setHeaderHidden(true);
    PN_Project_View->setUniformRowHeights(true);
    PN_Project_View->setFrameShape(QFrame::NoFrame);
    PN_Project_View->setStyleSheet(QStringLiteral("QTreeWidget::item { height: 25px; }"));
    {
        QPalette tree = PN_Project_View->palette();
        tree.setColor(QPalette::Base, QColor(0x2A, 0x2F, 0x31));
        PN_Project_View->setPalette(tree);
    }
    leftLayout->addWidget(PN_Project_View);
    // The wrapper works on a widget that Layout_Left owns. The destructor frees the wrapper first,
    // while the widget still exists.
    m_tree = std::make_unique<TPnTreeView>(PN_Project_View);
    connect(PN_Project_View, &QTreeWidget::itemClicked, this, [this] { PN_Project_ViewClick(); });

    Center_Rect = new QWidget(Splitter1);
    Center_Rect->setObjectName(QStringLiteral("Center_Rect"));
    pn::look::paintArea(Center_Rect, kCenterBack, kLightText);
    auto *centerLayout = new QVBoxLayout(Center_Rect);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(0);
    lab_projectname = new QLabel(QStringLiteral("-----"), Center_Rect);
    lab_projectname->setObjectName(QStringLiteral("lab_projectname"));
    lab_projectname->setAlignment(Qt::AlignCenter);
    {
        QFont f = lab_projectname->font();
        f.setPixelSize(18);
        lab_projectname->setFont(f);
        QPalette white = lab_projectname->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        lab_projectname->setPalette(white);
    }
    centerLayout->addWidget(lab_projectname);
    ScrollBoxEditWin = new QScrollArea(Center_Rect);
    ScrollBoxEditWin->setObjectName(QStringLiteral("ScrollBoxEditWin"));
    ScrollBoxEditWin->setAlignment(Qt::AlignCenter);
    // The canvas keeps its own size: a larger one gets scroll bars, a smaller one is centred in
    // the area.
    ScrollBoxEditWin->setWidgetResizable(false);
    ScrollBoxEditWin->setFrameShape(QFrame::NoFrame);
    pBox = new TPnCanvasBox;
    pBox->setObjectName(QStringLiteral("pBox"));
    // The scroll area takes ownership of the box here, which is why it was made without a parent.
    ScrollBoxEditWin->setWidget(pBox);
    ScrollBoxEditWin->viewport()->setObjectName(QStringLiteral("ScrollBoxEditWinContent"));
    pn::look::paintArea(ScrollBoxEditWin->viewport(), kCenterBack, kLightText);
    centerLayout->addWidget(ScrollBoxEditWin, 1);

    Layout_Bottom = new QWidget(Center_Rect);
    Layout_Bottom->setObjectName(QStringLiteral("Layout_Bottom"));
    Layout_Bottom->setFixedHeight(34);
    auto *bottom = new QHBoxLayout(Layout_Bottom);
    bottom->setContentsMargins(8, 0, 8, 0);
    lab_filename = new ElidedLabel(Layout_Bottom);
    lab_filename->setObjectName(QStringLiteral("lab_filename"));
    {
        QFont f(QStringLiteral("Roboto"));
        f.setPixelSize(14);
        lab_filename->setFont(f);
    }
    bottom->addWidget(lab_filename, 1);
    Layout_Info = new QWidget(Layout_Bottom);
    Layout_Info->setObjectName(QStringLiteral("Layout_Info"));
    // As wide as the position readout and the count need: they are always
    // shown whole, and the file name gets what is left.
    Layout_Info->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto *info = new QHBoxLayout(Layout_Info);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(12);
    l_info = new QLabel(Layout_Info);
    l_info->setObjectName(QStringLiteral("l_info"));
    lab_count = new QLabel(QStringLiteral("0"), Layout_Info);
    lab_count->setObjectName(QStringLiteral("lab_count"));
    {
        QFont f = lab_count->font();
        f.setPixelSize(16);
        lab_count->setFont(f);
    }
    info->addWidget(l_info);
    info->addWidget(lab_count);
    bottom->addWidget(Layout_Info);
    centerLayout->addWidget(Layout_Bottom);
    // The two numbers are weights as much as pixels: QSplitter spreads the width it really has in
    // their ratio. Later growth goes to the centre, the only pane with a stretch factor.
    Splitter1->setSizes({329, 1000});
    Splitter1->setCollapsible(0, false);
    Splitter1->setCollapsible(1, false);
    Splitter1->setStretchFactor(1, 1);

    Rectangle1 = new QWidget(central);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    Rectangle1->setFixedWidth(17);
    pn::look::paintArea(Rectangle1, kBarBack, kLightText);
    body->addWidget(Rectangle1);
    rect_Right_Content = new QWidget(central);
    rect_Right_Content->setObjectName(QStringLiteral("rect_Right_Content"));
    rect_Right_Content->setFixedWidth(410);
    pn::look::paintArea(rect_Right_Content, kBarBack, kLightText);
    auto *right = new QVBoxLayout(rect_Right_Content);
    right->setContentsMargins(0, 0, 0, 0);
    VertScrollBoxSettings = new QScrollArea(rect_Right_Content);
    VertScrollBoxSettings->setObjectName(QStringLiteral("VertScrollBoxSettings"));
    VertScrollBoxSettings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel keeps its own height and scrolls inside this column, whose width is fixed at 410.
    VertScrollBoxSettings->setWidgetResizable(false);
    VertScrollBoxSettings->setFrameShape(QFrame::NoFrame);
    pn::look::paintArea(VertScrollBoxSettings->viewport(), kBarBack, kLightText);
    right->addWidget(VertScrollBoxSettings);
    body->addWidget(rect_Right_Content);

    buildPalette();
    // Needs the toolbar and the palette, so it follows both build steps.
    new TileHover(this, Layout_Top_Bar, MultiViewObjects);
    buildCanvasMenu();
    PopupMenu_TreeView = new QMenu(this);
    PopupMenu_TreeView->setObjectName(QStringLiteral("PopupMenu_TreeView"));
    buildCommandMenus();
    connectCommands();

    TimerRender = new QTimer(this);
    TimerRender->setObjectName(QStringLiteral("TimerRender"));
    // 40 ms is 25 ticks a second. The timer is not started here, and a tick paints only while
    // m_testRun is set.
    TimerRender->setInterval(40);
    connect(TimerRender, &QTimer::timeout, this, &TMainForm::TimerRenderTimer);

    DefaultImage = QImage(96, 96, QImage::Format_ARGB32);
    DefaultImage.fill(QColor(0x1F, 0x23, 0x25));
    {
        // The block ends the painter before the image is used elsewhere. The square is centred: 14
        // + 68 = 82, which leaves 14 of the 96 pixels on the far side.
        QPainter p(&DefaultImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x26, 0xBA, 0xF4), 6));
        p.drawRoundedRect(QRectF(14, 14, 68, 68), 10, 10);
    }

    pBox->OnMouseDown = [this](Qt::MouseButton b, QPointF p, QPoint g) { pBoxMouseDown(b, p.x(), p.y(), g); };
    pBox->OnMouseMove = [this](QPointF p, Qt::MouseButtons held) { pBoxMouseMove(p.x(), p.y(), held); };
    pBox->OnMouseUp = [this](QPointF p) { pBoxMouseUp(p.x(), p.y()); };
    pBox->OnDblClick = [this](Qt::MouseButton b, QPointF p, QPoint g) {
        // Qt's double-click event stands in for the second press.
        pBoxMouseDown(b, p.x(), p.y(), g);
        pBoxDblClick();
    };

    // FormCreate
    m_canvasWidth = 1024;
    m_canvasHeight = 768;
    m_libraryMode = false;
    // The order from here on matters: ApplyEditorSettings writes into the project, and
    // SetCanvasSize makes the image that RenderCanvas draws on.
    m_project = std::make_unique<TPnProjectContainer>();
    m_project->DesignMode = true;
    m_project->Width = 1024;
    m_project->Height = 768;
    m_project->SetDesignMode(true);
    InstallActionsEditor(*m_project, m_module, this);
    ApplyEditorSettings();
    SetCanvasSize(1024, 768);
    ShowObjectInfo();
    RenderCanvas();
    // Opened last, when the window, its canvas and an empty project are complete.
    if (!panelPath.isEmpty())
        OpenProjectFile(panelPath);
}

TMainForm::~TMainForm()
{
    // The panel and the tree point into the project: they go first.
    m_propertyPanel.reset();
    m_tree.reset();
    // Cleared, not deleted, and before the project is freed, so nothing that runs meanwhile finds
    // an old pointer here.
    m_selected = nullptr;
    m_copiedObject = nullptr;
    m_project.reset();
}

QToolButton *TMainForm::toolButton(const QString &name, const QString &caption, QWidget *parent, const QIcon &icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    // TileHover finds its tiles by this property.
    button->setProperty("pnToolbar", true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(42, 42));
    // The usual size; callers change it afterwards where they need another, as for the Run button
    // and the palette tiles.
    button->setFixedSize(80, 80);
    // Without an icon of its own the button gets the one that belongs to its object name, so
    // renaming a toolbar button also changes which icon is looked up.
    button->setIcon(icon.isNull() ? PnToolbarIcon(name) : icon);
    return button;
}

void TMainForm::buildToolbar()
{
    Layout_Top_Bar = new QWidget(this);
    Layout_Top_Bar->setObjectName(QStringLiteral("Layout_Top_Bar"));
    Layout_Top_Bar->setFixedHeight(90);
    pn::look::paintArea(Layout_Top_Bar, pn::designerlook::kBarBack, pn::designerlook::kLightText);
    Layout_Top_Bar->setStyleSheet(m_toolbarStyle);
    auto *bar = new QHBoxLayout(Layout_Top_Bar);
    bar->setContentsMargins(5, 5, 5, 5);
    bar->setSpacing(2);
    QWidget *p = Layout_Top_Bar;
    btn_New = toolButton(QStringLiteral("btn_New"), QStringLiteral("New"), p);
    btn_brows_library =
        toolButton(QStringLiteral("btn_brows_library"), QStringLiteral("Library"), p);
    btn_open = toolButton(QStringLiteral("btn_open"), QStringLiteral("Open"), p);
    btn_save = toolButton(QStringLiteral("btn_save"), QStringLiteral("Save"), p);
    btn_save_as = toolButton(QStringLiteral("btn_save_as"), QStringLiteral("Save As"), p);
    btn_export =
        toolButton(QStringLiteral("btn_export"), QStringLiteral("Export"), p);
    btn_test_run = toolButton(QStringLiteral("btn_test_run"), QStringLiteral("Run"), p);
    btn_test_run->setFixedWidth(75);
    btn_project =
        toolButton(QStringLiteral("btn_project"), QStringLiteral("Project"), p);
    btn_select = toolButton(QStringLiteral("btn_select"), QStringLiteral("Select"), p);
    btn_Objects = toolButton(QStringLiteral("btn_Objects"), QStringLiteral("Objects"), p);
    bnt_actions = toolButton(QStringLiteral("bnt_actions"), QStringLiteral("Actions"), p);
    btn_settings =
        toolButton(QStringLiteral("btn_settings"), QStringLiteral("Settings"), p);
    btn_close = toolButton(QStringLiteral("btn_close"), QStringLiteral("Exit"), p);
    // The order in these lists is the order on the bar, whatever the order of creation above.
    for (QToolButton *b : {btn_New, btn_brows_library, btn_open, btn_save, btn_save_as, btn_export})
        bar->addWidget(b);
    bar->addWidget(separator(p));
    for (QToolButton *b : {btn_test_run, btn_project, btn_select, btn_Objects, bnt_actions})
        bar->addWidget(b);
    bar->addWidget(separator(p));
    // The stretch takes the free width and pushes Settings and Exit to the right edge.
    bar->addStretch(1);
    bar->addWidget(btn_settings);
    bar->addWidget(btn_close);

    connect(btn_brows_library, &QToolButton::clicked, this, &TMainForm::btn_brows_libraryClick);
    connect(btn_select, &QToolButton::clicked, this, &TMainForm::btn_selectClick);
    connect(btn_settings, &QToolButton::clicked, this, &TMainForm::btn_settingsClick);
    connect(btn_close, &QToolButton::clicked, this, &TMainForm::btn_closeClick);
    connect(btn_Objects, &QToolButton::clicked, this, [this] {
        // The palette is a top-level popup, so its place is given in screen coordinates: its top
        // left corner goes to the button's bottom left. It is moved before it is shown, so it does
        // not appear elsewhere first.
        MultiViewObjects->move(btn_Objects->mapToGlobal(QPoint(0, btn_Objects->height())));
        MultiViewObjects->show();
    });
}

void TMainForm::buildPalette()
{
    // As a Qt popup it closes on a click outside it, yet it remains a child of the window and is
    // freed with it.
    MultiViewObjects = new QFrame(this, Qt::Popup);
    MultiViewObjects->setObjectName(QStringLiteral("MultiViewObjects"));
    MultiViewObjects->setFixedSize(305, 400);
    pn::look::paintArea(MultiViewObjects, pn::designerlook::kBarBack, pn::designerlook::kLightText);
    MultiViewObjects->setStyleSheet(m_toolbarStyle);
    auto *grid = new QGridLayout(MultiViewObjects);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(0);
    int cell = 0;
    for (const TPnObjectKind &kind : PnObjectKinds()) {
        const QString caption = QString::fromUtf16(kind.Caption);
        QToolButton *button =
            toolButton(QString::fromUtf16(kind.ButtonName), caption, MultiViewObjects, PnKindIcon(kind.Code));
        button->setFixedSize(75, 90);
        // Four columns, filled row by row: cell 5 goes to row 1, column 1. Four tiles of 75 and
        // the margins of 2 make 304 of the frame's 305 pixels. Four rows of 90 take 360 of the 396
        // inside the margins, so a seventeenth kind would need a taller frame.
        grid->addWidget(button, cell / 4, cell % 4);
        ++cell;
        // The click handler keeps the code by value, since it runs long after the loop.
        const int code = kind.Code;
        PaletteButtons[code] = button;
        connect(button, &QToolButton::clicked, this, [this, code] { PaletteClick(code); });
    }
}

void TMainForm::buildCanvasMenu()
{
    PopupMenu_Box = new QMenu(this);
    PopupMenu_Box->setObjectName(QStringLiteral("PopupMenu_Box"));
    QMenu *add = PopupMenu_Box->addMenu(QStringLiteral("Add Object"));
    add->setObjectName(QStringLiteral("menu_add_object"));
    for (int code : PnAddObjectMenuOrder()) {
        // Each code in the menu order must have an entry among the kinds, because the entry is
        // used at once. A menu item runs the same PaletteClick as the tile of its kind.
        const TPnObjectKind *kind = PnObjectKindByCode(code);
        QAction *item = add->addAction(QString::fromUtf16(kind->MenuCaption));
        connect(item, &QAction::triggered, this, [this, code] { PaletteClick(code); });
    }
    PopupMenu_Box->addSeparator();
}

void TMainForm::ShowAtStart()
{
    // Un-maximised, the window is the screen's free area less its frame,
    // title bar inside the screen: a normal window that can be moved.
    // Without a window manager "maximised" means nothing and this is the
    // size it has.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Size and place are set before maximising, because Qt keeps them as the geometry to
        // return to.
        resize(pn::look::usableScreenSize(this));
        move(screen->availableGeometry().topLeft());
    }
    showMaximized();
}

// ---------------------------------------------------------------- rendering

void TMainForm::ApplyEditorSettings()
{
    const TPnSettings &settings = *m_module.Settings;
    // This only stores the values; the caller repaints. A store without these names gives the same
    // defaults that a first start writes.
    m_selectFrameColor = settings.ReadColor(QStringLiteral("editor_select_color"), kDefaultSelectColor);
    m_boxSize = settings.ReadInteger(QStringLiteral("editor_box_size"), kDefaultBoxSize);
    // This flag lives in the project, not in the window, so a project made later needs this call
    // again.
    m_project->DesignFrame = settings.ReadBool(QStringLiteral("editor_design_frame"));
}

void TMainForm::SetCanvasSize(int width, int height)
{
    // The box and the offscreen image get the same limited size, which PresentCanvas relies on
    // when it copies pixel for pixel.
    m_canvasWidth = std::clamp(width, kCanvasMinSize, kCanvasMaxSize);
    m_canvasHeight = std::clamp(height, kCanvasMinSize, kCanvasMaxSize);
    pBox->SetBitmapSize(m_canvasWidth, m_canvasHeight);
    m_offscreen = QImage(m_canvasWidth, m_canvasHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    m_offscreen.fill(Qt::transparent);
}

void TMainForm::RenderCanvas()
{
    // A drawing error's box runs the event loop, whose next paint must not
    // find this one's painters still open: it opens once the paint is over.
    TPnQueuedMessagesScope queueMessages;
    {
        // The block closes this painter before DrawSelectionFrame opens its own; an image can have
        // only one active painter at a time.
        QPainter canvas(&m_offscreen);
        m_project->Paint(&canvas);
    }
    // The far edges are added in 64 bits and brought back into the int range: Left 2147483000 with
    // Width 1000 gives 2147484000, which as an int would wrap to a negative edge and turn the
    // frame inside out.
    if (m_frameShown && m_selected)
        DrawSelectionFrame(m_selected->Left, m_selected->Top,
                           pn::saturateInt(qint64(m_selected->Left) + m_selected->Width),
                           pn::saturateInt(qint64(m_selected->Top) + m_selected->Height));
    PresentCanvas();
    // Every change of the selection or of its place ends with a paint.
    ShowObjectInfo();
}

void TMainForm::DrawSelectionFrame(int left, int top, int right, int bottom)
{
    // A frame at the edge of the int range still has its marks outside it.
    const qint64 L = left, T = top, R = right, B = bottom;
    QPainter canvas(&m_offscreen);
    // fromRgba keeps the alpha of the stored colour, which the plain QColor constructor would
    // drop.
    const QColor color = QColor::fromRgba(m_selectFrameColor);
    QPen pen(color, 1.0, Qt::DotLine, Qt::FlatCap, Qt::MiterJoin);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(QRectF(QPointF(double(L), double(T)), QPointF(double(R), double(B))));

    // Only the width changes; the marks keep the colour and the dotted style of the frame.
    pen.setWidthF(2.0);
    canvas.setPen(pen);
    // The marks stand s outside the frame and are 2 * s long. With s = 8 and a frame from (100,
    // 50) to (300, 150), the top left corner mark starts at (92, 42) and runs down to (92, 58) and
    // right to (108, 42); the bar above the top edge runs from (192, 42) to (208, 42).
    const qint64 s = m_boxSize;
    // Whole-number division: an odd sum puts the middle mark half a pixel off the true centre.
    const qint64 cx = (L + R) / 2;
    const qint64 cy = (T + B) / 2;
    auto line = [&canvas](qint64 x1, qint64 y1, qint64 x2, qint64 y2) {
        canvas.drawLine(QPointF(double(x1), double(y1)), QPointF(double(x2), double(y2)));
    };
    line(L - s, T - s, L - s, T + s); // 1
    line(L - s, T - s, L + s, T - s);
    line(R - s, T - s, R + s, T - s); // 2
    line(R + s, T - s, R + s, T + s);
    line(R + s, B - s, R + s, B + s); // 3
    line(R + s, B + s, R - s, B + s);
    line(L + s, B + s, L - s, B + s); // 4
    line(L - s, B + s, L - s, B - s);
    line(cx - s, T - s, cx + s, T - s); // 5
    line(cx - s, B + s, cx + s, B + s); // 6
    line(L - s, cy - s, L - s, cy + s); // 8
    line(R + s, cy - s, R + s, cy + s); // 7
}

void TMainForm::PresentCanvas()
{
    {
        QPainter canvas(&pBox->Bitmap);
        // A copy, not a blend: a see-through background must not keep
        // showing the frames before it.
        canvas.setCompositionMode(QPainter::CompositionMode_Source);
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect all(0, 0, m_offscreen.width(), m_offscreen.height());
        // Source and target are the same rectangle, so nothing is scaled.
        canvas.drawImage(all, m_offscreen, all);
    }
    // This only asks for a repaint, which comes from the event loop after the painter above has
    // closed.
    pBox->update();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A resize can arrive before the constructor has made the project. The canvas keeps its size
    // here; only the picture is drawn again.
    if (m_project)
        RenderCanvas();
}

void TMainForm::TimerRenderTimer()
{
    if (m_testRun)
        RenderCanvas();
}

// ---------------------------------------------------------------- property panel

void TMainForm::OpenPropertyPanel()
{
    // The old panel goes before the new one is made, together with any text not yet confirmed. A
    // caller that wants to keep that text must call CommitPanelEdits first.
    m_propertyPanel.reset();
    // What was typed and not confirmed went with the panel.
    showTypedEdits();
    if (!m_selected)
        return;
    std::unique_ptr<TPnSettingsForm> panel = CreateSettingsForm(m_selected->ClassName(), m_module);
    // A class without a settings form leaves the column empty.
    if (!panel)
        return;
    panel->AttachObject(m_selected, VertScrollBoxSettings);
    // The callbacks are set after attaching, so filling the fields is not taken for an edit by the
    // user.
    panel->OnObjectChange = [this](QObject *sender) { PropertyPanelChanged(sender); };
    panel->OnTyping = [this] { showTypedEdits(); };
    m_propertyPanel = std::move(panel);
}

void TMainForm::RefreshPropertyPanel()
{
    // The selection can move on before the panel is replaced; a panel that shows another object is
    // left alone.
    if (m_selected && m_propertyPanel && m_propertyPanel->EditedObject == m_selected)
        m_propertyPanel->LoadFromObject();
}

void TMainForm::CommitPanelEdits()
{
    // Only a pointer comparison until the object is found in the project.
    if (m_propertyPanel && m_project->Holds(m_propertyPanel->EditedObject))
        m_propertyPanel->CommitEdits();
}

void TMainForm::PropertyPanelChanged(QObject *)
{
    // Comes before the test below, so a change counts as unsaved even when nothing is selected.
    markModified(m_selected);
    if (!m_selected)
        return;
    UpdateMenuChecks();
    // Aligning comes before painting, so the picture and the selection frame show the final place.
    m_project->AlignObjects();
    RenderCanvas();
    // An edit to a page control can change what the tree has to show under it, so the tree is
    // built anew.
    if (dynamic_cast<TPnPageControlObject *>(m_selected))
        BuildObjectTree();
    // TreeItem is read after the rebuild, so a node replaced there is not touched. The cast gives
    // null for an object without a node.
    if (auto *node = dynamic_cast<TPnTreeWidgetNode *>(m_selected->TreeItem))
        node->SetText(m_selected->Name);
    // The container may place the object otherwise than typed (a page
    // fills its page control, a grid cell sets its child's place): the
    // panel shows what the object holds.
    RefreshPropertyPanel();
}

// ---------------------------------------------------------------- toolbar

void TMainForm::btn_settingsClick()
{
    TEditorSettingsForm form(m_module.Dialogs(), this);
    if (!form.Execute(m_module.Settings.get()))
        return;
    // The form has already written into the store, so saving comes next, and the window takes the
    // new values only once they are on disk.
    if (pn::Status s = m_module.SaveSettings(); !s) {
        PnLog().Error(QStringLiteral("[Save editor.cfg] ") + s.error());
        m_module.Dialogs().ShowMessage(this, s.error());
        return; // the store keeps the new values; they apply at the next confirm
    }
    ApplyEditorSettings();
    RenderCanvas();
}

void TMainForm::btn_closeClick()
{
    // Goes through closeEvent, so the Exit button asks the same question as the window's own close
    // button.
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!ConfirmUnsavedChanges()) {
        // An ignored close event keeps the window open.
        event->ignore();
        return;
    }
    // Saved or thrown away by the user.
    dropKeptCopy();
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------- unsaved changes

void TMainForm::markModified(const TPnCustomObject *changed)
{
    // A null object is allowed: the flags are set and no paint error is forgotten.
    m_modified = true;
    btn_save->setEnabled(true);
    setWindowModified(true);
    // A changed object may draw now, or fail anew: tell its error again.
    // An edit elsewhere must not bring back a box the user has seen.
    if (changed)
        m_project->ForgetPaintErrorsOf(changed);
}

void TMainForm::markSaved()
{
    m_modified = false;
    // Reset with the modified flag, so the next typed character counts as new and sets the
    // window's mark again. The state of the Save button is not changed here.
    m_typedShown = false;
    setWindowModified(false);
    // Saved, or replaced once the user had saved or thrown away the changes.
    dropKeptCopy();
}

void TMainForm::showTypedEdits()
{
    const bool typed = m_propertyPanel && m_propertyPanel->HasTypedEdits();
    // Only a change of state goes on. Say Save is off: the first character stores "off" and turns
    // it on. Without this test the second character would store "on", and clearing the field would
    // leave the button lit.
    if (typed == m_typedShown)
        return;
    m_typedShown = typed;
    if (typed) {
        m_saveEnabledBeforeTyping = btn_save->isEnabled();
        btn_save->setEnabled(true);
        setWindowModified(true);
    } else if (!m_modified) {
        btn_save->setEnabled(m_saveEnabledBeforeTyping);
        setWindowModified(false);
    }
}

bool TMainForm::ConfirmUnsavedChanges()
{
    // Committing may set m_modified through PropertyPanelChanged, so it must come before the test.
    CommitPanelEdits();
    if (!m_modified)
        return true;
    TPnSaveChangesForm ask(m_project->Name, this);
    m_module.Dialogs().Execute(ask);
    switch (ask.Answer) {
    case TPnSaveChangesForm::Choice::Save:
        // The answer is whether the save worked, so a failed one stops the close and the changes
        // stay in the window.
        return saveToProjectFile();
    case TPnSaveChangesForm::Choice::Discard:
        // The modified flag stays set here; what happens to the changes is up to the caller.
        return true;
    case TPnSaveChangesForm::Choice::Cancel:
        break;
    }
    return false;
}

namespace {

void collectNames(const TPnObjectList &objects, QSet<QString> &names)
{
    for (const auto &object : objects) {
        names.insert(object->Name);
        // Goes down through children at any depth, so an object inside a container counts as well
        // as one on the top level.
        collectNames(object->Children, names);
    }
}

} // namespace

QString TMainForm::uniqueObjectName(const QString &wanted) const
{
    // Names are compared with letter case: "Label" does not block "label".
    QSet<QString> names;
    collectNames(m_project->Objects, names);
    if (!names.contains(wanted))
        return wanted;
    // The digits at the end are dropped and counting starts at 2: if "Button12" is taken,
    // "Button2" is tried, then "Button3", until one is free. A name made of digits alone leaves an
    // empty stem and becomes a plain number. The loop ends because the project holds a finite set
    // of names.
    QString stem = wanted;
    while (!stem.isEmpty() && stem.back().isDigit())
        stem.chop(1);
    for (int n = 2;; ++n) {
        const QString name = stem + QString::number(n);
        if (!names.contains(name))
            return name;
    }
}

void TMainForm::queueModal(std::function<void()> step)
{
    // The step runs from the event loop once the current handler has returned, so a dialog it
    // opens does not run inside that handler. The window is the receiver, so Qt drops a step still
    // waiting when the window is destroyed.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}
