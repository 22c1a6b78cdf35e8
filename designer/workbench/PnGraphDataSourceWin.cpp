/*
 * Keeps a list of series and a set of edit controls in step with a graph's data sources while a
 * dialog runs. Choosing a row fills the controls from that source and records what they then show.
 * A later edit is compared with that record, and just the differing fields go back into the
 * source. Two pieces of state guard this path: Loading silences the edit handlers during a fill,
 * and m_shownIndex ties the controls to one source. Typed text that has not been confirmed must be
 * collected before the row changes or the dialog ends.
 */
#include "designer/workbench/PnGraphDataSourceWin.h"
#include "designer/workbench/DialogBar.h"
#include "designer/widgets/PnGraphObj.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnNumberBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

namespace {

// The dash combo's entries, in the order the combo lists them.
constexpr std::array<TPnDash, 5> kDashEntries{TPnDash::Solid, TPnDash::Dot, TPnDash::Dash, TPnDash::DashDot,
                                              TPnDash::DashDotDot};

// Gives the combo index for a dash, for example 3 for DashDot. A dash outside the table gives -1,
// which leaves the combo with no selection; WriteDataSource skips a negative index, so the stored
// dash survives.
int dashEntry(TPnDash dash)
{
    for (int i = 0; i < int(kDashEntries.size()); ++i)
        if (kDashEntries[size_t(i)] == dash)
            return i;
    return -1;
}

QWidget *captionRow(const QString &caption, QWidget *control, QWidget *button, int indent)
{
    // The row starts without a parent and is adopted when the caller adds it to a layout of the
    // dialog. Its own layout makes control and button children of the row, so the caller deletes
    // none of them.
    auto *row = new QWidget;
    row->setFixedHeight(28);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(indent, 0, 6, 0);
    auto *label = new QLabel(caption, row);
    label->setFixedWidth(110);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    if (button) {
        button->setFixedWidth(28);
        layout->addWidget(button);
    }
    return row;
}

QPushButton *namedButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    return button;
}

} // namespace

TPnGraphDataSourceForm::TPnGraphDataSourceForm(TMainModule &module, QWidget *parent)
    : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("PnGraphDataSourceForm"));
    setWindowTitle(QStringLiteral("Graph: Data Sources"));
    resize(691, 575);

    btn_add = namedButton(QStringLiteral("Add"), QStringLiteral("btn_add"));
    btn_delete = namedButton(QStringLiteral("Delete"), QStringLiteral("btn_delete"));
    // A red that white text stands out on, drawn whole by the style sheet
    // (the style's own bevel would lighten it).
    btn_delete->setStyleSheet(QStringLiteral("QPushButton { background: #B71C1C; color: white; border: 1px solid #7F1010; "
                                             "border-radius: 3px; padding: 4px 14px; }"
                                             "QPushButton:hover { background: #C62828; }"));
    lb_DataSources = new QListWidget;
    lb_DataSources->setObjectName(QStringLiteral("lb_DataSources"));
    e_name = new QLineEdit;
    e_name->setObjectName(QStringLiteral("e_name"));
    btn_variable = namedButton(QStringLiteral("..."), QStringLiteral("btn_variable"));
    cb_axstyle_color = new TPnColorBox;
    cb_axstyle_color->setObjectName(QStringLiteral("cb_axstyle_color"));
    btn_axstyle_color = namedButton(QStringLiteral("..."), QStringLiteral("btn_axstyle_color"));
    auto *thick = new TPnFloatBox;
    thick->setObjectName(QStringLiteral("e_axstyle_thick"));
    thick->setRange(0, 10000);
    thick->setDecimals(2);
    // Without this, typing 12.5 would write 1, then 12, then 12.5 into the graph. Now the value is
    // reported when the entry is finished, so takePendingEdit has to ask for text still being
    // typed.
    thick->setKeyboardTracking(false);
    e_axstyle_thick = thick;
    cb_axstyle_dash = new QComboBox;
    cb_axstyle_dash->setObjectName(QStringLiteral("cb_axstyle_dash"));
    // The order must match kDashEntries, because the combo index is used directly as an index into
    // that table.
    cb_axstyle_dash->addItems({QStringLiteral("Solid"), QStringLiteral("Dot"), QStringLiteral("Dash"),
                               QStringLiteral("DashDot"), QStringLiteral("DashDotDot")});
    btn_cancel = namedButton(QStringLiteral("Close"), QStringLiteral("btn_cancel"));

    auto *top = new QHBoxLayout;
    top->addWidget(btn_add);
    top->addWidget(btn_delete);
    top->addStretch(1);

    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(captionRow(QStringLiteral("Variable"), e_name, btn_variable, 6));
    auto *section = new QLabel(QStringLiteral("Line Style"));
    section->setProperty("pnSection", true);
    section->setFixedHeight(28);
    right->addWidget(section);
    right->addWidget(captionRow(QStringLiteral("Color"), cb_axstyle_color, btn_axstyle_color, 30));
    right->addWidget(captionRow(QStringLiteral("Line Thickness"), e_axstyle_thick, nullptr, 30));
    right->addWidget(captionRow(QStringLiteral("Dash"), cb_axstyle_dash, nullptr, 30));
    right->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(lb_DataSources, 1);
    middle->addLayout(right, 2);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btn_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    // Connected after the controls are set up, since filling the empty dash combo selects its
    // first entry and would already call e_nameChange.
    connect(lb_DataSources, &QListWidget::currentRowChanged, this, [this] { lb_DataSourcesClick(); });
    connect(e_name, &QLineEdit::editingFinished, this, [this] { e_nameChange(); });
    connect(cb_axstyle_color, &TPnColorBox::colorChanged, this, [this] { e_nameChange(); });
    connect(e_axstyle_thick, &QDoubleSpinBox::valueChanged, this, [this] { e_nameChange(); });
    connect(cb_axstyle_dash, &QComboBox::currentIndexChanged, this, [this] { e_nameChange(); });
    connect(btn_axstyle_color, &QPushButton::clicked, this, [this] { btn_axstyle_colorClick(); });
    connect(btn_variable, &QPushButton::clicked, this, [this] { btn_variableClick(); });
    connect(btn_cancel, &QPushButton::clicked, this, [this] { btn_cancelClick(); });
    connect(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(); });
    connect(btn_delete, &QPushButton::clicked, this, [this] { btn_deleteClick(); });
    // Return in a field must not add a series.
    ReturnPressesNoButton(this);
}

bool TPnGraphDataSourceForm::EditDataSources(TPnGraphObject *graph)
{
    Loading = true;
    EditedGraph = graph;
    m_shownIndex = -1;
    {
        // The row change made here would otherwise run lb_DataSourcesClick; the explicit showIndex
        // below does the fill once instead. A null graph or one without sources ends with an empty
        // list and nothing shown.
        const QSignalBlocker block(lb_DataSources);
        lb_DataSources->clear();
        if (graph)
            for (const auto &source : graph->DataSources)
                lb_DataSources->addItem(source->Variable);
        if (lb_DataSources->count() > 0)
            lb_DataSources->setCurrentRow(0);
    }
    showIndex(lb_DataSources->count() > 0 ? 0 : -1);
    Loading = false;
    return m_module.Dialogs().Execute(*this);
}

void TPnGraphDataSourceForm::ShowDataSource(const TPnGraphDataSource &source)
{
    // Restores the earlier value instead of false, because EditDataSources calls this through
    // showIndex while its own loading is still under way.
    const bool wasLoading = Loading;
    Loading = true;
    e_name->setText(source.Variable);
    cb_axstyle_color->setColor(source.LineStyle.Color);
    e_axstyle_thick->setValue(source.LineStyle.Thickness);
    cb_axstyle_dash->setCurrentIndex(dashEntry(source.LineStyle.Dash));
    // Read back from the controls, not from the source. A stored thickness of 1.234 shows as 1.23,
    // so 1.23 is recorded; an untouched box then compares equal and 1.234 is kept.
    m_shown = controlValues();
    Loading = wasLoading;
}

TPnGraphDataSourceForm::Shown TPnGraphDataSourceForm::controlValues() const
{
    return {e_name->text(), cb_axstyle_color->color(), e_axstyle_thick->value(), cb_axstyle_dash->currentIndex()};
}

void TPnGraphDataSourceForm::showIndex(int index)
{
    // Stays -1 until the controls are filled, so nothing can be written to a source they do not
    // show yet. For an index out of range the controls keep their old contents, but edits to them
    // go nowhere.
    m_shownIndex = -1;
    if (!EditedGraph || index < 0 || index >= int(EditedGraph->DataSources.size()))
        return;
    ShowDataSource(*EditedGraph->DataSources[size_t(index)]);
    m_shownIndex = index;
}

TPnGraphDataSource *TPnGraphDataSourceForm::shownSource() const
{
    // The list is checked as well as the graph, because WriteDataSource also renames the list item
    // at this index.
    if (!EditedGraph || m_shownIndex < 0 || m_shownIndex >= int(EditedGraph->DataSources.size()) ||
        m_shownIndex >= lb_DataSources->count())
        return nullptr;
    return EditedGraph->DataSources[size_t(m_shownIndex)].get();
}

void TPnGraphDataSourceForm::WriteDataSource()
{
    TPnGraphDataSource *source = shownSource();
    if (!source)
        return;
    const Shown now = controlValues();
    if (now.name != m_shown.name) {
        source->Variable = now.name;
        lb_DataSources->item(m_shownIndex)->setText(now.name);
    }
    // An exact comparison is enough, as both numbers are readings of the same spin box.
    if (now.thickness != m_shown.thickness)
        source->LineStyle.Thickness = float(now.thickness);
    if (now.color != m_shown.color)
        source->LineStyle.Color = now.color;
    if (now.dash != m_shown.dash && now.dash >= 0)
        source->LineStyle.Dash = kDashEntries[size_t(now.dash)];
    // The written values become the new baseline, so calling this again without a further edit
    // changes nothing.
    m_shown = now;
    e_name->setModified(false);
}

void TPnGraphDataSourceForm::takePendingEdit()
{
    if (Loading || m_shownIndex < 0)
        return;
    // Parses a thickness still being typed. If that changes the value, valueChanged leads through
    // e_nameChange to WriteDataSource, which takes a typed name along too; the check below covers
    // a name edited alone.
    e_axstyle_thick->interpretText();
    if (e_name->isModified())
        WriteDataSource();
}

void TPnGraphDataSourceForm::lb_DataSourcesClick()
{
    // Before the controls are refilled.
    takePendingEdit();
    // With no current row this is -1, which leaves no source shown.
    showIndex(lb_DataSources->currentRow());
}

void TPnGraphDataSourceForm::e_nameChange()
{
    if (!Loading)
        WriteDataSource();
}

void TPnGraphDataSourceForm::btn_axstyle_colorClick()
{
    // The write below does not depend on the colour box sending a signal. If one has already
    // caused a write, the second finds no difference.
    cb_axstyle_color->setColor(m_module.SelectColor(cb_axstyle_color->color(), this));
    WriteDataSource();
}

void TPnGraphDataSourceForm::btn_variableClick()
{
    e_name->setText(m_module.EditText(e_name->text(), this));
    // Needed because setText neither emits editingFinished nor leaves the edit marked as modified,
    // so the new name would not be picked up otherwise.
    WriteDataSource();
}

void TPnGraphDataSourceForm::btn_cancelClick()
{
    // Ends through done, which collects the pending edit first.
    accept();
}

void TPnGraphDataSourceForm::btn_addClick()
{
    if (!EditedGraph)
        return;
    // The source must exist before its row becomes current, since the row change immediately shows
    // it. Appending leaves earlier indices alone, so a pending edit still reaches the previously
    // shown source.
    EditedGraph->DataSources.push_back(std::make_unique<TPnGraphDataSource>());
    lb_DataSources->addItem(EditedGraph->DataSources.back()->Variable);
    lb_DataSources->setCurrentRow(lb_DataSources->count() - 1);
}

void TPnGraphDataSourceForm::btn_deleteClick()
{
    const int index = m_shownIndex;
    if (!EditedGraph || index < 0 || index >= int(EditedGraph->DataSources.size()))
        return;
    // Forget the shown source first: it must not take the pending edit.
    m_shownIndex = -1;
    EditedGraph->DataSources.erase(EditedGraph->DataSources.begin() + index);
    // takeItem hands over ownership, hence the delete. The source is erased first, so a row change
    // sent during the removal cannot show the deleted one.
    delete lb_DataSources->takeItem(index);
    // Qt can move the current row before the list shrinks: deleting row 0 of three may report row
    // 1, which becomes row 0 afterwards. Reading the row again shows the source that really
    // matches it.
    showIndex(lb_DataSources->currentRow());
}

void TPnGraphDataSourceForm::done(int result)
{
    // The window's close box ends the run too: a name still being typed
    // stays with its source either way.
    takePendingEdit();
    QDialog::done(result);
}
