/*
 * Builds the panels of the container objects and handles the actions that plain rows cannot
 * express: adding and choosing pages, and picking a name for the plug-in canvas. Those handlers
 * change the object or a control first and then pass through the base form's write-back or name
 * handling. The page list is a copy of the object's pages, so it is refilled after a load and
 * after an added page.
 */
#include "designer/workbench/PnContainerSettingsForms.h"
#include "designer/model/PnGridLayoutObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnPageControlObj.h"
#include "designer/model/PnPluginCanvasObj.h"
#include "designer/workbench/MainDataModule.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// Upper limit of the grid's integer rows.
constexpr int kMax = 10000;
} // namespace

void TPnLayoutSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    FrameRows(rows, TPnFrameRowNames(), Field(&TPnLayoutObject::Stroke), Field(&TPnLayoutObject::CornerRadius));
    FillRows(rows, TPnFillRowNames(), Field(&TPnLayoutObject::Fill));
    TPnPictureRowNames background;
    background.Section = QStringLiteral("Background Image");
    background.AddCaption = QStringLiteral("Add Background Image");
    background.Add = QStringLiteral("btn_bg_image");
    background.Clear = QStringLiteral("btn_clear_off");
    PictureRows(rows, background, Field(&TPnLayoutObject::BgImage));
}

void TPnGridLayoutSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    FrameRows(rows, TPnFrameRowNames(), Field(&TPnGridLayoutObject::Stroke),
              Field(&TPnGridLayoutObject::CornerRadius));
    FillRows(rows, TPnFillRowNames(), Field(&TPnGridLayoutObject::Fill));
    rows.Section(QStringLiteral("Grid Settings"));
    rows.Indent = true;
    // Fetches the grid anew at each call, so the row lambdas that copy this helper follow a change
    // of the edited object.
    const auto grid = [this] { return Edited<TPnGridLayoutObject>(); };
    // Columns and rows start at 1, so the panel offers no grid without cells; spacing may be 0.
    rows.Integer(QStringLiteral("Columns"), QStringLiteral("e_columns"), 1, kMax, [grid] { return grid()->Cols; },
                 [grid](int v) { grid()->Cols = v; });
    rows.Integer(QStringLiteral("Rows"), QStringLiteral("e_rows"), 1, kMax, [grid] { return grid()->Rows; },
                 [grid](int v) { grid()->Rows = v; });
    rows.Integer(QStringLiteral("Spacing"), QStringLiteral("e_spacing"), 0, kMax, [grid] { return grid()->Spacing; },
                 [grid](int v) { grid()->Spacing = v; });
    rows.Check(QStringLiteral("Show Grid Lines"), QStringLiteral("cb_show_gridlines"), [grid] { return grid()->GridLines; },
               [grid](bool v) { grid()->GridLines = v; });
    rows.Indent = false;
}

void TPnPageControlSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    FrameRows(rows, TPnFrameRowNames(), Field(&TPnPageControlObject::Stroke),
              Field(&TPnPageControlObject::CornerRadius));
    FillRows(rows, TPnFillRowNames(), Field(&TPnPageControlObject::Fill));
    rows.Section(QStringLiteral("Pages"));
    rows.Button(QStringLiteral("Add"), QStringLiteral("btn_add"), [this] { btn_addClick(); });
    // Pages are never removed from a page control here; the button stays
    // for its place in the panel but does nothing.
    rows.Button(QStringLiteral("Delete"), QStringLiteral("btn_delete"), [] {})->setEnabled(false);
    lb_pages = new QListWidget;
    lb_pages->setObjectName(QStringLiteral("lb_pages"));
    // The empty caption leaves the row to the list, whose height is then fixed at 120 pixels.
    QWidget *row = rows.Row(QString(), lb_pages);
    row->setFixedHeight(120);
    // Container is the context object, so Qt drops the connection when the container is destroyed.
    QObject::connect(lb_pages, &QListWidget::itemClicked, Container, rows.Guarded([this] { lb_pagesClick(); }));
}

void TPnPageControlSettingsForm::LoadFromObject()
{
    TPnSettingsForm::LoadFromObject();
    // The base load may leave no object to edit, and the list then keeps its lines.
    if (EditedObject)
        FillPageList();
}

void TPnPageControlSettingsForm::FillPageList()
{
    if (!lb_pages || !EditedObject)
        return;
    // Clearing and refilling would otherwise emit selection and row changes from the list.
    QSignalBlocker block(lb_pages);
    lb_pages->clear();
    const auto *control = Edited<TPnPageControlObject>();
    for (int i = 0; i < control->PageCount(); ++i)
        lb_pages->addItem(control->PageAt(i)->Name);
    // No line is marked, not even the one of the active page.
    lb_pages->setCurrentRow(-1);
}

void TPnPageControlSettingsForm::btn_addClick()
{
    if (!EditedObject)
        return;
    Edited<TPnPageControlObject>()->AddPage();
    // Taken before the write-back, because that call may end the life of this panel. The handle is
    // a local and can still be asked afterwards, while members such as lb_pages may be touched
    // only if it says alive.
    const auto life = Life();
    WriteToObject(true);
    if (life->alive)
        FillPageList();
}

void TPnPageControlSettingsForm::lb_pagesClick()
{
    if (!EditedObject || !lb_pages)
        return;
    auto *pages = Edited<TPnPageControlObject>();
    // Remembered so that the write-back can be told whether the active page really moved.
    const int before = pages->ActivePage();
    const QList<QListWidgetItem *> selected = lb_pages->selectedItems();
    // With nothing selected the active page stays, and first() is not called on an empty list.
    if (!selected.isEmpty())
        pages->WriteActivePage(lb_pages->row(selected.first()));
    WriteToObject(pages->ActivePage() != before);
}

void TPnPluginSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    // The picker's button sits on the name row.
    if (auto *name = Container->findChild<QLineEdit *>(QStringLiteral("e_name"))) {
        // GeometryRows has to run first, since it makes the name field searched for here. The
        // button becomes a child of the field's row, which then owns it, and addWidget places it
        // at the end of the row's layout.
        auto *button = new QPushButton(QStringLiteral("..."), name->parentWidget());
        button->setObjectName(QStringLiteral("btn_name_edit"));
        button->setFixedWidth(28);
        name->parentWidget()->layout()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, Container, rows.Guarded([this] { btn_name_editClick(); }));
    }
    rows.Section(QStringLiteral("Settings"));
    rows.Indent = true;
    rows.Text(QStringLiteral("Loading Text"), QStringLiteral("e_loading_text"),
              [this] { return Edited<TPnPluginCanvas>()->LoadingText; },
              [this](const QString &v) { Edited<TPnPluginCanvas>()->LoadingText = v; });
    rows.Check(QStringLiteral("Aspect Ratio"), QStringLiteral("cb_aspect_ratio"),
               [this] { return Edited<TPnPluginCanvas>()->AspectRatio; },
               [this](bool v) { Edited<TPnPluginCanvas>()->AspectRatio = v; });
    rows.Indent = false;
}

void TPnPluginSettingsForm::btn_name_editClick()
{
    if (!EditedObject)
        return;
    std::optional<QString> name = Module.PickVariable(Container);
    // An empty optional means that no name was picked, and the field keeps its text.
    if (!name)
        return;
    if (auto *edit = Control<QLineEdit>(QStringLiteral("e_name")))
        edit->setText(*name);
    // setText does not raise Qt's textEdited signal, so the name handler is called directly to
    // carry the new text on.
    e_nameChange();
}
