#include "designer/workbench/MainWin.h"
#include "common/LogFile.h"
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/workbench/ActionsWin.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/EditorSettingsWin.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/PnCanvasBox.h"
#include "designer/workbench/PnObjectKinds.h"
#include "designer/workbench/PnSettingsForms.h"
#include "designer/workbench/PnTreeView.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("pnSeparator", true);
    line->setFixedSize(1, 70);
    return line;
}

QIcon kindIcon(const QString &caption)
{
    // A plain symbol per kind: the kind's initials on a rounded tile.
    QPixmap pixmap(42, 42);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xEC, 0xEC, 0xEC), 2));
    p.setBrush(QColor(0x3C, 0x5D, 0x77));
    p.drawRoundedRect(QRectF(3, 3, 36, 36), 6, 6);
    QString initials;
    for (const QString &word : caption.split(u' ', Qt::SkipEmptyParts))
        initials += word.at(0).toUpper();
    QFont font = p.font();
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(3, 3, 36, 36), Qt::AlignCenter, initials.left(2));
    return QIcon(pixmap);
}

} // namespace

TMainForm::TMainForm(TMainModule &module, const TDataModuleStyle &style, const QString &panelPath)
    : m_module(module)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Panelon: PnDesigner"));
    setStyleSheet(style.StyleBookPn);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setCentralWidget(central);

    buildToolbar();
    outer->addWidget(Layout_Top_Bar);
    rect_Top_Blue_Line = new QWidget(central);
    rect_Top_Blue_Line->setObjectName(QStringLiteral("rect_Top_Blue_Line"));
    rect_Top_Blue_Line->setFixedHeight(6);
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
    auto *leftLayout = new QVBoxLayout(Layout_Left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    PN_Project_View = new QTreeWidget(Layout_Left);
    PN_Project_View->setObjectName(QStringLiteral("PN_Project_View"));
    PN_Project_View->setHeaderHidden(true);
    PN_Project_View->setUniformRowHeights(true);
    PN_Project_View->setStyleSheet(QStringLiteral("QTreeWidget::item { height: 25px; }"));
    leftLayout->addWidget(PN_Project_View);
    m_tree = std::make_unique<TPnTreeView>(PN_Project_View);
    connect(PN_Project_View, &QTreeWidget::itemClicked, this, [this] { PN_Project_ViewClick(); });

    Center_Rect = new QWidget(Splitter1);
    Center_Rect->setObjectName(QStringLiteral("Center_Rect"));
    auto *centerLayout = new QVBoxLayout(Center_Rect);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(0);
    lab_projectname = new QLabel(QStringLiteral("-----"), Center_Rect);
    lab_projectname->setObjectName(QStringLiteral("lab_projectname"));
    lab_projectname->setAlignment(Qt::AlignCenter);
    centerLayout->addWidget(lab_projectname);
    ScrollBoxEditWin = new QScrollArea(Center_Rect);
    ScrollBoxEditWin->setObjectName(QStringLiteral("ScrollBoxEditWin"));
    ScrollBoxEditWin->setAlignment(Qt::AlignCenter);
    ScrollBoxEditWin->setWidgetResizable(false);
    pBox = new TPnCanvasBox;
    pBox->setObjectName(QStringLiteral("pBox"));
    ScrollBoxEditWin->setWidget(pBox);
    ScrollBoxEditWin->viewport()->setObjectName(QStringLiteral("ScrollBoxEditWinContent"));
    centerLayout->addWidget(ScrollBoxEditWin, 1);

    Layout_Bottom = new QWidget(Center_Rect);
    Layout_Bottom->setObjectName(QStringLiteral("Layout_Bottom"));
    Layout_Bottom->setFixedHeight(34);
    auto *bottom = new QHBoxLayout(Layout_Bottom);
    bottom->setContentsMargins(8, 0, 8, 0);
    lab_filename = new QLabel(Layout_Bottom);
    lab_filename->setObjectName(QStringLiteral("lab_filename"));
    bottom->addWidget(lab_filename, 1);
    Layout_Info = new QWidget(Layout_Bottom);
    Layout_Info->setObjectName(QStringLiteral("Layout_Info"));
    Layout_Info->setFixedWidth(598);
    auto *info = new QHBoxLayout(Layout_Info);
    info->setContentsMargins(0, 0, 0, 0);
    l_info = new QLabel(Layout_Info);
    l_info->setObjectName(QStringLiteral("l_info"));
    lab_count = new QLabel(QStringLiteral("0"), Layout_Info);
    lab_count->setObjectName(QStringLiteral("lab_count"));
    info->addWidget(l_info, 1);
    info->addWidget(lab_count);
    bottom->addWidget(Layout_Info);
    centerLayout->addWidget(Layout_Bottom);
    Splitter1->setSizes({329, 1000});
    Splitter1->setStretchFactor(1, 1);

    Rectangle1 = new QWidget(central);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    Rectangle1->setFixedWidth(17);
    body->addWidget(Rectangle1);
    rect_Right_Content = new QWidget(central);
    rect_Right_Content->setObjectName(QStringLiteral("rect_Right_Content"));
    rect_Right_Content->setFixedWidth(410);
    auto *right = new QVBoxLayout(rect_Right_Content);
    right->setContentsMargins(0, 0, 0, 0);
    VertScrollBoxSettings = new QScrollArea(rect_Right_Content);
    VertScrollBoxSettings->setObjectName(QStringLiteral("VertScrollBoxSettings"));
    VertScrollBoxSettings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    VertScrollBoxSettings->setWidgetResizable(false);
    right->addWidget(VertScrollBoxSettings);
    body->addWidget(rect_Right_Content);

    buildPalette();
    buildCanvasMenu();
    PopupMenu_TreeView = new QMenu(this);
    PopupMenu_TreeView->setObjectName(QStringLiteral("PopupMenu_TreeView"));
    buildCommandMenus();
    connectCommands();

    TimerRender = new QTimer(this);
    TimerRender->setObjectName(QStringLiteral("TimerRender"));
    TimerRender->setInterval(40);
    connect(TimerRender, &QTimer::timeout, this, &TMainForm::TimerRenderTimer);

    DefaultImage = QImage(96, 96, QImage::Format_ARGB32);
    DefaultImage.fill(QColor(0x1F, 0x23, 0x25));
    {
        QPainter p(&DefaultImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x26, 0xBA, 0xF4), 6));
        p.drawRoundedRect(QRectF(14, 14, 68, 68), 10, 10);
    }

    pBox->OnMouseDown = [this](Qt::MouseButton b, QPointF p, QPoint g) { pBoxMouseDown(b, p.x(), p.y(), g); };
    pBox->OnMouseMove = [this](QPointF p, Qt::MouseButtons) { pBoxMouseMove(p.x(), p.y()); };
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
    if (!panelPath.isEmpty())
        OpenProjectFile(panelPath);
}

TMainForm::~TMainForm()
{
    // The panel and the tree point into the project: they go first.
    m_propertyPanel.reset();
    m_tree.reset();
    m_selected = nullptr;
    m_copiedObject = nullptr;
    m_project.reset();
}

QToolButton *TMainForm::toolButton(const QString &name, const QString &caption, int iconKind, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setProperty("pnToolbar", true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(42, 42));
    button->setFixedSize(80, 80);
    button->setIcon(iconKind >= 0 ? style()->standardIcon(QStyle::StandardPixmap(iconKind)) : kindIcon(caption));
    return button;
}

void TMainForm::buildToolbar()
{
    Layout_Top_Bar = new QWidget(this);
    Layout_Top_Bar->setObjectName(QStringLiteral("Layout_Top_Bar"));
    Layout_Top_Bar->setFixedHeight(90);
    auto *bar = new QHBoxLayout(Layout_Top_Bar);
    bar->setContentsMargins(5, 5, 5, 5);
    bar->setSpacing(2);
    QWidget *p = Layout_Top_Bar;
    btn_New = toolButton(QStringLiteral("btn_New"), QStringLiteral("New"), QStyle::SP_FileIcon, p);
    btn_brows_library =
        toolButton(QStringLiteral("btn_brows_library"), QStringLiteral("Library"), QStyle::SP_DirHomeIcon, p);
    btn_open = toolButton(QStringLiteral("btn_open"), QStringLiteral("Open"), QStyle::SP_DialogOpenButton, p);
    btn_save = toolButton(QStringLiteral("btn_save"), QStringLiteral("Save"), QStyle::SP_DialogSaveButton, p);
    btn_save_as = toolButton(QStringLiteral("btn_save_as"), QStringLiteral("Save As"), QStyle::SP_DriveFDIcon, p);
    btn_export =
        toolButton(QStringLiteral("btn_export"), QStringLiteral("Export"), QStyle::SP_FileDialogContentsView, p);
    btn_test_run = toolButton(QStringLiteral("btn_test_run"), QStringLiteral("Run"), QStyle::SP_MediaPlay, p);
    btn_test_run->setFixedWidth(75);
    btn_project =
        toolButton(QStringLiteral("btn_project"), QStringLiteral("Project"), QStyle::SP_FileDialogDetailedView, p);
    btn_select = toolButton(QStringLiteral("btn_select"), QStringLiteral("Select"), QStyle::SP_ArrowUp, p);
    btn_Objects = toolButton(QStringLiteral("btn_Objects"), QStringLiteral("Objects"), -1, p);
    bnt_actions = toolButton(QStringLiteral("bnt_actions"), QStringLiteral("Actions"), QStyle::SP_BrowserReload, p);
    btn_settings =
        toolButton(QStringLiteral("btn_settings"), QStringLiteral("Settings"), QStyle::SP_FileDialogListView, p);
    btn_close = toolButton(QStringLiteral("btn_close"), QStringLiteral("Exit"), QStyle::SP_DialogCloseButton, p);
    for (QToolButton *b : {btn_New, btn_brows_library, btn_open, btn_save, btn_save_as, btn_export})
        bar->addWidget(b);
    bar->addWidget(separator(p));
    for (QToolButton *b : {btn_test_run, btn_project, btn_select, btn_Objects, bnt_actions})
        bar->addWidget(b);
    bar->addWidget(separator(p));
    bar->addStretch(1);
    bar->addWidget(btn_settings);
    bar->addWidget(btn_close);

    connect(btn_brows_library, &QToolButton::clicked, this, &TMainForm::btn_brows_libraryClick);
    connect(btn_select, &QToolButton::clicked, this, &TMainForm::btn_selectClick);
    connect(btn_settings, &QToolButton::clicked, this, &TMainForm::btn_settingsClick);
    connect(btn_close, &QToolButton::clicked, this, &TMainForm::btn_closeClick);
    connect(btn_Objects, &QToolButton::clicked, this, [this] {
        MultiViewObjects->move(btn_Objects->mapToGlobal(QPoint(0, btn_Objects->height())));
        MultiViewObjects->show();
    });
}

void TMainForm::buildPalette()
{
    MultiViewObjects = new QFrame(this, Qt::Popup);
    MultiViewObjects->setObjectName(QStringLiteral("MultiViewObjects"));
    MultiViewObjects->setFixedSize(305, 400);
    auto *grid = new QGridLayout(MultiViewObjects);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(0);
    int cell = 0;
    for (const TPnObjectKind &kind : PnObjectKinds()) {
        const QString caption = QString::fromUtf16(kind.Caption);
        QToolButton *button = toolButton(QString::fromUtf16(kind.ButtonName), caption, -1, MultiViewObjects);
        button->setFixedSize(75, 90);
        grid->addWidget(button, cell / 4, cell % 4);
        ++cell;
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
        const TPnObjectKind *kind = PnObjectKindByCode(code);
        QAction *item = add->addAction(QString::fromUtf16(kind->MenuCaption));
        connect(item, &QAction::triggered, this, [this, code] { PaletteClick(code); });
    }
    PopupMenu_Box->addSeparator();
}

// ---------------------------------------------------------------- rendering

void TMainForm::ApplyEditorSettings()
{
    const TPnSettings &settings = *m_module.Settings;
    m_selectFrameColor = settings.ReadColor(QStringLiteral("editor_select_color"), kDefaultSelectColor);
    m_boxSize = settings.ReadInteger(QStringLiteral("editor_box_size"), kDefaultBoxSize);
    m_project->DesignFrame = settings.ReadBool(QStringLiteral("editor_design_frame"));
}

void TMainForm::SetCanvasSize(int width, int height)
{
    m_canvasWidth = std::clamp(width, kCanvasMinSize, kCanvasMaxSize);
    m_canvasHeight = std::clamp(height, kCanvasMinSize, kCanvasMaxSize);
    pBox->SetBitmapSize(m_canvasWidth, m_canvasHeight);
    m_offscreen = QImage(m_canvasWidth, m_canvasHeight, QImage::Format_ARGB32_Premultiplied);
    m_offscreen.fill(Qt::transparent);
}

void TMainForm::RenderCanvas()
{
    {
        QPainter canvas(&m_offscreen);
        m_project->Paint(&canvas);
    }
    if (m_frameShown && m_selected)
        DrawSelectionFrame(m_selected->Left, m_selected->Top, m_selected->Left + m_selected->Width,
                           m_selected->Top + m_selected->Height);
    PresentCanvas();
}

void TMainForm::DrawSelectionFrame(int L, int T, int R, int B)
{
    QPainter canvas(&m_offscreen);
    const QColor color = QColor::fromRgba(m_selectFrameColor);
    QPen pen(color, 1.0, Qt::DotLine, Qt::FlatCap, Qt::MiterJoin);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(QRectF(L, T, R - L, B - T));

    pen.setWidthF(2.0);
    canvas.setPen(pen);
    const int s = m_boxSize;
    const int cx = (L + R) / 2;
    const int cy = (T + B) / 2;
    auto line = [&canvas](int x1, int y1, int x2, int y2) { canvas.drawLine(QPointF(x1, y1), QPointF(x2, y2)); };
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
        canvas.drawImage(all, m_offscreen, all);
    }
    pBox->update();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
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
    m_propertyPanel.reset();
    if (!m_selected)
        return;
    std::unique_ptr<TPnSettingsForm> panel = CreateSettingsForm(m_selected->ClassName(), m_module);
    if (!panel)
        return;
    panel->AttachObject(m_selected, VertScrollBoxSettings);
    panel->OnObjectChange = [this](QObject *sender) { PropertyPanelChanged(sender); };
    m_propertyPanel = std::move(panel);
}

void TMainForm::RefreshPropertyPanel()
{
    if (m_selected && m_propertyPanel && m_propertyPanel->EditedObject == m_selected)
        m_propertyPanel->LoadFromObject();
}

void TMainForm::PropertyPanelChanged(QObject *)
{
    if (!m_selected)
        return;
    UpdateMenuChecks();
    m_project->AlignObjects();
    RenderCanvas();
    if (dynamic_cast<TPnPageControlObject *>(m_selected))
        BuildObjectTree();
    if (auto *node = dynamic_cast<TPnTreeWidgetNode *>(m_selected->TreeItem))
        node->SetText(m_selected->Name);
}

// ---------------------------------------------------------------- toolbar

void TMainForm::btn_settingsClick()
{
    TEditorSettingsForm form(m_module.Dialogs(), this);
    if (!form.Execute(m_module.Settings.get()))
        return;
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
    close();
}

void TMainForm::queueModal(std::function<void()> step)
{
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}
