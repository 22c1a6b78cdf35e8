/*
 * Builds the rows of a property panel and carries values between their controls and the edited
 * object. Each row is a binding of three functions: load fills the control, write stores its
 * value, state reads it for comparison. FormCreate builds the widgets first, then AttachObject
 * places them in the scroll area and loads them. A change signal leads through e_nameChange to
 * WriteToObject, which writes only rows that differ from what they last showed. Loading mutes this
 * path while controls are filled. Handlers may end with the form destroyed, so they run under a
 * shared life record that outlasts it.
 */
#include "designer/workbench/PnSettingsForm.h"
#include "common/LogFile.h"
#include "common/PnKeys.h"
#include "common/QtVirtualKeys.h"
#include "designer/model/PnCustomObject.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnKeyField.h"
#include "designer/workbench/PnNumberBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int kRowHeight = 28;
// Every panel is as wide as its host's column allows, whatever its kind;
// captions get room for the longest ("Blink Interval (ms)").
constexpr int kPanelWidth = 385;
constexpr int kCaptionWidth = 150;
constexpr int kIndent = 30;
// Positions and sizes an object can take on the largest canvas.
constexpr int kMaxCoordinate = 16384;

// Counts a running handler for as long as it runs.
class BusyScope {
public:
    explicit BusyScope(TPnPanelLife &life) : m_life(life) { ++m_life.busy; }
    // Counting down in a destructor also covers early returns and exceptions. The scope holds only
    // a reference, so whoever creates one must keep the life record alive by a shared pointer of
    // its own, even if the form goes meanwhile.
    ~BusyScope() { --m_life.busy; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    TPnPanelLife &m_life;
};

// Qt does not support exceptions that leave a slot and pass through its event loop, so handlers
// end here: the error is logged and the panel goes on.
void runCaught(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[Property Panel] ") + QString::fromUtf8(e.what()));
    } catch (...) {
        PnLog().Error(QStringLiteral("[Property Panel] unknown error"));
    }
}

// Runs fn on a double-click of the watched widget.
class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(QObject *parent, std::function<void()> fn) : QObject(parent), m_fn(std::move(fn)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_fn();
            // Swallows the double-click, so the line edit does not also select a word.
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_fn;
};

// The position in this list is the numeric value of the alignment; FontRows casts between the two,
// so the order must not change.
const QStringList &alignEntries()
{
    static const QStringList entries{QStringLiteral("Center"), QStringLiteral("Leading"), QStringLiteral("Trailing")};
    return entries;
}

// Frame kinds listed: "None", "Solid", "Image". Fill kinds add "Gradient".
int strokeKindIndex(TPnBrushKind kind)
{
    switch (kind) {
    case TPnBrushKind::None: return 0;
    case TPnBrushKind::Solid: return 1;
    case TPnBrushKind::Bitmap: return 2;
    // No entry for this kind. The combo box then shows no selection and its row writes nothing, so
    // the stored kind survives until the user picks another.
    default: return -1;
    }
}

int fillKindIndex(TPnBrushKind kind)
{
    return kind == TPnBrushKind::Gradient ? 3 : strokeKindIndex(kind);
}

// The reverse of the two index functions above. One table serves both lists, because the frame
// list is simply the fill list without its last entry.
TPnBrushKind kindOfIndex(int index)
{
    static constexpr TPnBrushKind kinds[] = {TPnBrushKind::None, TPnBrushKind::Solid, TPnBrushKind::Bitmap,
                                             TPnBrushKind::Gradient};
    return kinds[std::clamp(index, 0, 3)];
}

// Entries "Solid", "Dot", "Dash", "DashDot", "DashDotDot".
constexpr TPnDash kDashOfIndex[] = {TPnDash::Solid, TPnDash::Dot, TPnDash::Dash, TPnDash::DashDot,
                                    TPnDash::DashDotDot};

int dashIndex(TPnDash dash)
{
    for (int i = 0; i < 5; ++i)
        if (kDashOfIndex[i] == dash)
            return i;
    // A dash style outside the table shows as no selection and is left as stored.
    return -1;
}

// Changes one bit and keeps the others: style 5 with bit 4 switched off becomes 1, with bit 2
// switched on 7.
void setStyleBit(int &style, int bit, bool on)
{
    style = on ? (style | bit) : (style & ~bit);
}

} // namespace

// ---------------------------------------------------------------- TPnPanelRows

TPnPanelRows::TPnPanelRows(QWidget *container, std::function<void()> changed, std::shared_ptr<TPnPanelLife> life)
    : m_container(container), m_changed(std::move(changed)), m_life(std::move(life))
{
}

// Wraps a handler so that it can be connected to a signal without risk from the form's end. The
// closure holds its own share of the life record: once that says the form is dead, the handler is
// skipped, and while it runs, the busy count tells the destructor to put off deleting the widgets.
// Without a life record only the error catching remains.
std::function<void()> TPnPanelRows::Guarded(std::function<void()> fn) const
{
    return [life = m_life, fn = std::move(fn)] {
        if (!life) {
            runCaught(fn);
            return;
        }
        if (!life->alive)
            return;
        BusyScope busy(*life);
        runCaught(fn);
    };
}

QWidget *TPnPanelRows::Row(const QString &caption, QWidget *control)
{
    return addRow(caption, control);
}

void TPnPanelRows::Bind(std::function<void()> load, std::function<void()> write, std::function<QVariant()> state)
{
    bind(std::move(load), std::move(write), std::move(state));
}

// Puts a control that has no parent yet into a new row. Parenting it to the row hands it to the
// container, which then frees row, caption and control together. The row is remembered, so that a
// following button without a caption can join it.
QWidget *TPnPanelRows::addRow(const QString &caption, QWidget *control)
{
    auto *row = new QWidget(m_container);
    row->setFixedSize(kPanelWidth, kRowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(Indent ? kIndent : 6, 0, 6, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(caption, row);
    // Indented rows trade caption width for margin, so the controls still line up: 30 + 126 and 6
    // + 150 both make 156 pixels.
    label->setFixedWidth(Indent ? kCaptionWidth - kIndent + 6 : kCaptionWidth);
    layout->addWidget(label);
    m_lastCaption = label;
    control->setParent(row);
    layout->addWidget(control, 1);
    m_container->layout()->addWidget(row);
    m_lastRow = row;
    return row;
}

void TPnPanelRows::bind(std::function<void()> load, std::function<void()> write, std::function<QVariant()> state)
{
    // The remembered state starts as an invalid value, which equals no control's state. Until
    // LoadAll has run, a row therefore counts as edited, so loading has to come before any write.
    m_bindings.push_back({std::move(load), std::move(write), std::move(state), QVariant()});
}

QLabel *TPnPanelRows::Section(const QString &caption)
{
    auto *label = new QLabel(caption, m_container);
    label->setProperty("pnSection", true);
    label->setFixedSize(kPanelWidth, kRowHeight);
    label->setIndent(6);
    pn::look::paintArea(label, pn::designerlook::kSectionBack, Qt::white);
    m_container->layout()->addWidget(label);
    // With no last row, a button that follows a heading starts a row of its own instead of joining
    // the row above the heading.
    m_lastRow = nullptr;
    m_lastCaption = nullptr;
    return label;
}

QLineEdit *TPnPanelRows::Text(const QString &caption, const QString &name, std::function<QString()> load,
                              std::function<void(const QString &)> write)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    addRow(caption, edit);
    // This signal also comes when the field merely loses the focus; the comparison in WriteAll
    // keeps that from counting as a change.
    QObject::connect(edit, &QLineEdit::editingFinished, m_container, Guarded(m_changed));
    bind([edit, load] { edit->setText(load()); }, [edit, write] { write(edit->text()); },
         [edit] { return QVariant(edit->text()); });
    return edit;
}

QSpinBox *TPnPanelRows::Integer(const QString &caption, const QString &name, int min, int max,
                                std::function<int()> load, std::function<void(int)> write)
{
    auto *box = new TPnNumberBox;
    box->setObjectName(name);
    box->setRange(min, max);
    // Without keyboard tracking the value changes once, when the entry is committed. Typing 120
    // would otherwise store 1, then 12, then 120.
    box->setKeyboardTracking(false);
    addRow(caption, box);
    QObject::connect(box, &QSpinBox::valueChanged, m_container, Guarded(m_changed));
    bind([box, load] { box->setValue(load()); }, [box, write] { write(box->value()); },
         [box] { return QVariant(box->value()); });
    return box;
}

QDoubleSpinBox *TPnPanelRows::Float(const QString &caption, const QString &name, double min, double max,
                                    std::function<double()> load, std::function<void(double)> write)
{
    auto *box = new TPnFloatBox;
    box->setObjectName(name);
    box->setRange(min, max);
    // A default of one decimal; rows that need finer values raise it on the returned box.
    box->setDecimals(1);
    box->setKeyboardTracking(false);
    addRow(caption, box);
    QObject::connect(box, &QDoubleSpinBox::valueChanged, m_container, Guarded(m_changed));
    bind([box, load] { box->setValue(load()); }, [box, write] { write(box->value()); },
         [box] { return QVariant(box->value()); });
    return box;
}

QComboBox *TPnPanelRows::Choice(const QString &caption, const QString &name, const QStringList &entries,
                                std::function<int()> load, std::function<void(int)> write)
{
    auto *combo = new QComboBox;
    combo->setObjectName(name);
    combo->addItems(entries);
    addRow(caption, combo);
    QObject::connect(combo, &QComboBox::currentIndexChanged, m_container, Guarded(m_changed));
    bind(
        [combo, load] {
            const int i = load();
            // An index outside the entries clears the selection instead of showing a wrong entry.
            combo->setCurrentIndex(i >= 0 && i < combo->count() ? i : -1);
        },
        [combo, write] {
            // Nothing selected means the stored value has no entry here, so it must not be
            // overwritten.
            if (combo->currentIndex() >= 0)
                write(combo->currentIndex());
        },
        [combo] { return QVariant(combo->currentIndex()); });
    return combo;
}

QCheckBox *TPnPanelRows::Check(const QString &caption, const QString &name, std::function<bool()> load,
                               std::function<void(bool)> write)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    // The check box carries the caption itself; the empty label only keeps it in line with the
    // other controls.
    addRow(QString(), box);
    QObject::connect(box, &QCheckBox::toggled, m_container, Guarded(m_changed));
    bind([box, load] { box->setChecked(load()); }, [box, write] { write(box->isChecked()); },
         [box] { return QVariant(box->isChecked()); });
    return box;
}

TPnColorBox *TPnPanelRows::Color(const QString &caption, const QString &name, std::function<pn::Argb()> load,
                                 std::function<void(pn::Argb)> write)
{
    auto *box = new TPnColorBox;
    box->setObjectName(name);
    addRow(caption, box);
    QObject::connect(box, &TPnColorBox::colorChanged, m_container, Guarded(m_changed));
    bind([box, load] { box->setColor(load()); }, [box, write] { write(box->color()); },
         [box] { return QVariant(box->color()); });
    return box;
}

QPushButton *TPnPanelRows::Button(const QString &text, const QString &name, std::function<void()> click,
                                  const QString &caption)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    // Without a caption the button joins the row made last, which is how the "..." buttons come to
    // stand beside their field. Such a call must directly follow the row it belongs to.
    if (!caption.isEmpty() || !m_lastRow) {
        addRow(caption, button);
    } else {
        button->setParent(m_lastRow);
        if (text == QLatin1String("..."))
            button->setFixedWidth(28);
        m_lastRow->layout()->addWidget(button);
    }
    QObject::connect(button, &QPushButton::clicked, m_container, Guarded(std::move(click)));
    return button;
}

// Setting the controls sends their change signals, so the caller must have Loading set;
// LoadFromObject does.
void TPnPanelRows::LoadAll()
{
    for (Binding &b : m_bindings) {
        b.load();
        // Read back from the control, not from the object, because a box may round or clamp what
        // it is given. A thickness of 1.234 shows as 1.23, and that is what later edits are
        // compared with.
        b.shown = b.state();
    }
}

// Writes only the rows whose control differs from what it last showed, in the order they were
// added. If the user changes the width from 120 to 200, only the width is stored, and a value that
// was rounded for display elsewhere keeps its full precision in the object.
bool TPnPanelRows::WriteAll()
{
    bool wrote = false;
    for (Binding &b : m_bindings) {
        QVariant now = b.state();
        if (now == b.shown)
            continue;
        b.write();
        // Taken over only after the write: if that throws, the row stays pending and the next call
        // tries it again.
        b.shown = std::move(now);
        wrote = true;
    }
    return wrote;
}

bool TPnPanelRows::HasPendingEdits() const
{
    for (const Binding &b : m_bindings)
        if (b.state() != b.shown)
            return true;
    return false;
}

// ---------------------------------------------------------------- TPnSettingsForm

TPnSettingsForm::TPnSettingsForm(TMainModule &module, QString kindClassName)
    : Module(module), m_kind(std::move(kindClassName))
{
}

TPnSettingsForm::~TPnSettingsForm()
{
    // Comes first, so that a guarded handler called from here on returns at once.
    m_life->alive = false;
    if (!Container)
        return;
    // A focused edit reports "editing finished" while it is destroyed; no
    // signal of the dying rows may reach the object, which may be gone.
    Container->blockSignals(true);
    // Blocking an object's signals does not block those of its children, so each one is silenced
    // separately.
    for (QObject *child : Container->findChildren<QObject *>())
        child->blockSignals(true);
    // Inside a scroll area the container's parent is the viewport and the area is one level
    // further up. The second condition makes sure that the area still shows this container and not
    // another form's.
    if (auto *host = qobject_cast<QScrollArea *>(Container->parentWidget() ? Container->parentWidget()->parentWidget()
                                                                           : nullptr);
        host && host->widget() == Container) {
        // The area owns the widget it was given; taking it back keeps it from being deleted twice.
        host->takeWidget();
        // The scroll area keeps the ranges of the rows it held: empty, it
        // must not scroll.
        host->verticalScrollBar()->setRange(0, 0);
        host->horizontalScrollBar()->setRange(0, 0);
    }
    // A count above zero means that a guarded handler is still on the call stack.
    if (m_life->busy > 0) {
        // Freed from inside one of its own handlers: the control whose signal
        // is being delivered must outlive that delivery.
        Container->hide();
        Container->deleteLater();
    } else {
        delete Container.data();
    }
}

// Has to run once before AttachObject, which loads nothing while there are no rows. The rows
// themselves come from BuildRows of the concrete panel; the wheel and typing handling is then
// added to whatever controls that made.
void TPnSettingsForm::FormCreate()
{
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("Container"));
    container->setFixedWidth(kPanelWidth);
    pn::look::paintArea(container, pn::designerlook::kBarBack, pn::designerlook::kLightText);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Makes the container follow the total size of its rows, so the scroll area knows how far to
    // scroll.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Container = container;
    Rows = std::make_unique<TPnPanelRows>(container, [this] { e_nameChange(); }, m_life);
    BuildRows(*Rows);
    for (QWidget *box : container->findChildren<QComboBox *>())
        TakeWheelOnlyWithFocus(box);
    for (QWidget *box : container->findChildren<QAbstractSpinBox *>())
        TakeWheelOnlyWithFocus(box);

    // Connected after the rows: an edit that ends is written before it is
    // looked at here.
    const auto typing = Rows->Guarded([this] {
        if (OnTyping)
            OnTyping();
    });
    // The search covers all levels and so also finds the line edit inside each spin box.
    // Half-typed numbers are thus tracked as well as texts.
    for (QLineEdit *edit : container->findChildren<QLineEdit *>()) {
        // The handler remembers a position, not an address, since the list is still growing.
        const size_t index = m_fieldTexts.size();
        m_fieldTexts.push_back({edit, QString(), false});
        // textEdited reports typing only, not setText, so loading the panel marks no field as
        // typed.
        QObject::connect(edit, &QLineEdit::textEdited, container, Rows->Guarded([this, index] {
            m_fieldTexts[index].typed = true;
            if (OnTyping)
                OnTyping();
        }));
        QObject::connect(edit, &QLineEdit::editingFinished, container, typing);
    }
    for (QAbstractSpinBox *box : container->findChildren<QAbstractSpinBox *>())
        QObject::connect(box, &QAbstractSpinBox::editingFinished, container, typing);
}

// Takes the present texts as the baseline for HasTypedEdits; runs after each load and each write.
void TPnSettingsForm::noteShownTexts()
{
    for (FieldText &field : m_fieldTexts) {
        if (field.edit)
            field.shown = field.edit->text();
        field.typed = false;
    }
}

// Sees edits before they are committed, including a number whose box still holds the old value,
// which HasPendingEdits cannot. Both tests are needed: a text typed and then changed back is no
// edit, and neither is one set by code.
bool TPnSettingsForm::HasTypedEdits() const
{
    for (const FieldText &field : m_fieldTexts)
        if (field.typed && field.edit && field.edit->text() != field.shown)
            return true;
    return false;
}

// Hands the panel to the scroll area and fills it from the object. For a null object or one of
// another class it returns early with Loading still set, and while that is so, changes in the rows
// are not written.
void TPnSettingsForm::AttachObject(TPnCustomObject *object, QScrollArea *host)
{
    Loading = true;
    if (!object || object->ClassName() != m_kind)
        return;
    EditedObject = object;
    if (host && Container) {
        // The area takes ownership of the container here and deletes the widget it held before;
        // the destructor undoes this with takeWidget.
        host->setWidget(Container);
        // A widget added to a scroll area that is already visible stays hidden until it is shown
        // explicitly.
        Container->show();
    }
    LoadFromObject();
    UpdateEditButtons();
    Loading = false;
}

void TPnSettingsForm::LoadFromObject()
{
    if (!EditedObject || !Rows)
        return;
    // Without this, filling the first row would signal a change and WriteAll would store the old
    // contents of the rows not loaded yet.
    Loading = true;
    Rows->LoadAll();
    noteShownTexts();
    Loading = false;
}

void TPnSettingsForm::UpdateEditButtons()
{
    // Each test reads the current choice of its combo box, so this has to run again after a load
    // and after each change.
    for (const auto &[button, enabled] : m_editButtons)
        if (button)
            button->setEnabled(enabled());
}

// Stores the edited rows and reports a change if there was one. Callers pass true when they have
// already altered something no row shows, such as a picture; the row comparison could not notice
// that.
void TPnSettingsForm::WriteToObject(bool changedBesideRows)
{
    if (Loading || !EditedObject || !Rows)
        return;
    const bool wrote = Rows->WriteAll();
    // Runs even when no row differed, and before the change is reported, so listeners find its
    // work done.
    AfterWrite();
    noteShownTexts();
    // Return in a row that shows what it stored, or a dialog left with
    // Cancel, changes nothing: the project stays as saved.
    if ((wrote || changedBesideRows) && OnObjectChange)
        OnObjectChange(nullptr);
}

void TPnSettingsForm::e_nameChange()
{
    if (Loading)
        return;
    // Reporting the change may destroy this form. The local share of the life record can still be
    // read then, while members can not.
    const auto life = m_life;
    WriteToObject();
    if (life->alive)
        UpdateEditButtons();
}

// Brings the object up to date with an entry the user has not finished, while the focus is still
// in its field. A spin box has to interpret its text first; a plain text field needs no such step,
// as its state is its text and shows up as a pending edit.
void TPnSettingsForm::CommitEdits()
{
    if (Loading || !EditedObject || !Rows || !Container)
        return;
    const auto life = m_life;
    // The focus may sit in a child of the spin box, so the walk goes up through the parents and
    // stops at the panel.
    for (QWidget *w = QApplication::focusWidget(); w && w != Container; w = w->parentWidget()) {
        if (auto *box = qobject_cast<QAbstractSpinBox *>(w)) {
            // Emits the change when the typed text is another value.
            box->interpretText();
            break;
        }
    }
    // Committing the box may already have written the value, or ended the form through the change
    // report; hence both tests.
    if (life->alive && Rows->HasPendingEdits())
        e_nameChange();
}

// The object's saved form as text. Entries that are not written yet are missing from it, and
// without an object it is empty.
QByteArray TPnSettingsForm::ObjectSnapshot() const
{
    if (!EditedObject)
        return {};
    pn::Json objects = pn::Json::array();
    EditedObject->SaveToJSON(objects);
    return QByteArray::fromStdString(objects.dump());
}

void TPnSettingsForm::GeometryRows(TPnPanelRows &rows)
{
    // The functions look up EditedObject each time they run, so the same rows serve whichever
    // object is attached later.
    rows.Text(QStringLiteral("Name"), QStringLiteral("e_name"), [this] { return EditedObject->Name; },
              [this](const QString &v) { EditedObject->Name = v; });
    // The boxes take every position and size an object can have, so that a
    // change in another row never moves or shrinks it.
    // Containment checks read the stored edges: each row keeps them true,
    // as it may be the only one written.
    rows.Integer(QStringLiteral("Top"), QStringLiteral("e_top"), -kMaxCoordinate, kMaxCoordinate,
                 [this] { return EditedObject->RelTop(); },
                 [this](int v) {
                     EditedObject->WriteRelTop(v);
                     EditedObject->UpdateEdges();
                 });
    rows.Integer(QStringLiteral("Left"), QStringLiteral("e_left"), -kMaxCoordinate, kMaxCoordinate,
                 [this] { return EditedObject->RelLeft(); },
                 [this](int v) {
                     EditedObject->WriteRelLeft(v);
                     EditedObject->UpdateEdges();
                 });
    rows.Integer(QStringLiteral("Height"), QStringLiteral("e_height"), 0, kMaxCoordinate,
                 [this] { return EditedObject->Height; },
                 [this](int v) {
                     EditedObject->Height = v;
                     EditedObject->UpdateEdges();
                 });
    rows.Integer(QStringLiteral("Width"), QStringLiteral("e_width"), 0, kMaxCoordinate,
                 [this] { return EditedObject->Width; },
                 [this](int v) {
                     EditedObject->Width = v;
                     EditedObject->UpdateEdges();
                 });
    rows.Choice(
        QStringLiteral("Align"), QStringLiteral("cb_align"),
        {QStringLiteral("None"), QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
         QStringLiteral("Right")},
        [this] {
            // The entries follow the order of the align constants counted from alNone. Any other
            // value shows as no selection and is kept.
            const int i = EditedObject->Align - alNone;
            return i >= 0 && i <= 4 ? i : -1;
        },
        [this](int i) { EditedObject->Align = alNone + i; });
    rows.Section(QStringLiteral("Align Margins"));
    rows.Indent = true;
    rows.Integer(QStringLiteral("Top"), QStringLiteral("e_m_top"), 0, 10000, [this] { return EditedObject->MarginTop; },
                 [this](int v) { EditedObject->MarginTop = v; });
    rows.Integer(QStringLiteral("Left"), QStringLiteral("e_m_left"), 0, 10000,
                 [this] { return EditedObject->MarginLeft; }, [this](int v) { EditedObject->MarginLeft = v; });
    rows.Integer(QStringLiteral("Right"), QStringLiteral("e_m_right"), 0, 10000,
                 [this] { return EditedObject->MarginRight; }, [this](int v) { EditedObject->MarginRight = v; });
    rows.Integer(QStringLiteral("Bottom"), QStringLiteral("e_m_bottom"), 0, 10000,
                 [this] { return EditedObject->MarginBottom; }, [this](int v) { EditedObject->MarginBottom = v; });
    // Indent stays in force for all later rows, so the group has to reset it.
    rows.Indent = false;
}

// ---------------------------------------------------------------- row groups

TPnColorBox *TPnSettingsForm::ColorRow(TPnPanelRows &rows, const QString &caption, const QString &name,
                                       const QString &buttonName, std::function<pn::Argb &()> color, bool colorMenu)
{
    // The accessor returns a reference and is called anew for each load and write; keeping the
    // reference itself would tie the row to one object.
    TPnColorBox *box =
        rows.Color(caption, name, [color] { return color(); }, [color](pn::Argb v) { color() = v; });
    if (colorMenu)
        attachColorMenu(rows, box);
    // Must come right after the colour row, since a button without a caption joins the last row.
    if (!buttonName.isEmpty())
        rows.Button(QStringLiteral("..."), buttonName, [this, box] { PickColor(box); });
    return box;
}

QLineEdit *TPnSettingsForm::TextEditRow(TPnPanelRows &rows, const QString &caption, const QString &name,
                                        const QString &buttonName, std::function<QString &()> text)
{
    QLineEdit *edit = rows.Text(caption, name, [text] { return text(); }, [text](const QString &v) { text() = v; });
    if (buttonName.isEmpty())
        return edit;
    auto edited = [this, edit] {
        if (!EditedObject)
            return;
        // Setting the text in code does not count as finishing an edit, so the write has to be
        // called explicitly.
        edit->setText(Module.EditText(edit->text(), Container));
        WriteToObject();
    };
    rows.Button(QStringLiteral("..."), buttonName, edited);
    // The filter calls its function directly, so the guard that Button adds for the click has to
    // be put on here by hand. The edit owns the filter.
    edit->installEventFilter(new DoubleClickFilter(edit, rows.Guarded(edited)));
    return edit;
}

// An empty name leaves its row out, so one function serves panels with different sets of frame
// settings. The stroke is reached through the accessor each time, not kept.
void TPnSettingsForm::FrameRows(TPnPanelRows &rows, const TPnFrameRowNames &names, std::function<PnStroke &()> stroke,
                                std::function<int &()> cornerRadius)
{
    if (!names.Section.isEmpty())
        rows.Section(names.Section);
    rows.Indent = true;
    if (!names.CornerRadius.isEmpty() && cornerRadius)
        rows.Integer(QStringLiteral("Corner Radius"), names.CornerRadius, 0, names.Max,
                     [cornerRadius] { return cornerRadius(); }, [cornerRadius](int v) { cornerRadius() = v; });
    if (!names.Color.isEmpty())
        ColorRow(rows, QStringLiteral("Color"), names.Color, names.ColorButton,
                 [stroke]() -> pn::Argb & { return stroke().Color; }, names.ColorMenu);
    if (!names.Thickness.isEmpty()) {
        QDoubleSpinBox *box = rows.Float(
            QStringLiteral("Line Thickness"), names.Thickness, 0, names.Max,
            [stroke] { return double(stroke().Thickness); }, [stroke](double v) { stroke().Thickness = float(v); });
        // A thickness read from a file keeps its fraction through later edits.
        box->setDecimals(2);
    }
    if (!names.Kind.isEmpty()) {
        QComboBox *kind = rows.Choice(
            QStringLiteral("Kind"), names.Kind, {QStringLiteral("None"), QStringLiteral("Solid"), QStringLiteral("Image")},
            [stroke] { return strokeKindIndex(stroke().Kind); }, [stroke](int i) { stroke().Kind = kindOfIndex(i); });
        if (!names.KindButton.isEmpty()) {
            QPushButton *button = rows.Button(QStringLiteral("..."), names.KindButton, [this, stroke] {
                // The new picture appears in no row, so the write is told about the change; a
                // cancelled dialog skips it.
                if (EditedObject && LoadPicture(stroke().Bitmap))
                    WriteToObject(true);
            });
            // Disabled until UpdateEditButtons has looked at the loaded kind.
            button->setEnabled(false);
            // Index 2 is "Image", the only frame kind with something to edit.
            m_editButtons.emplace_back(button, [kind] { return kind->currentIndex() == 2; });
        }
    }
    if (!names.Dash.isEmpty())
        rows.Choice(QStringLiteral("Dash"), names.Dash,
                    {QStringLiteral("Solid"), QStringLiteral("Dot"), QStringLiteral("Dash"), QStringLiteral("DashDot"),
                     QStringLiteral("DashDotDot")},
                    [stroke] { return dashIndex(stroke().Dash); }, [stroke](int i) { stroke().Dash = kDashOfIndex[i]; });
    rows.Indent = false;
}

void TPnSettingsForm::FillRows(TPnPanelRows &rows, const TPnFillRowNames &names, std::function<PnFill &()> fill)
{
    if (!names.Section.isEmpty())
        rows.Section(names.Section);
    rows.Indent = true;
    TPnColorBox *colorBox = nullptr;
    if (!names.Color.isEmpty()) {
        const bool intoGradient = names.ColorIntoGradient;
        colorBox = rows.Color(
            QStringLiteral("Color"), names.Color, [fill] { return fill().Color; },
            [fill, intoGradient](pn::Argb v) {
                // Only a new colour starts the gradient, so an edit of any
                // other row leaves a gradient's own first colour alone.
                if (intoGradient && fill().Color != v)
                    fill().Gradient.Color = v;
                // Comes after the comparison above, which needs the old colour.
                fill().Color = v;
            });
        if (names.ColorMenu)
            attachColorMenu(rows, colorBox);
        if (!names.ColorButton.isEmpty())
            rows.Button(QStringLiteral("..."), names.ColorButton, [this, colorBox] { PickColor(colorBox); });
    }
    if (!names.Kind.isEmpty()) {
        QComboBox *kind = rows.Choice(
            QStringLiteral("Kind"), names.Kind,
            {QStringLiteral("None"), QStringLiteral("Solid"), QStringLiteral("Image"), QStringLiteral("Gradient")},
            [fill] { return fillKindIndex(fill().Kind); }, [fill](int i) { fill().Kind = kindOfIndex(i); });
        if (!names.KindButton.isEmpty()) {
            // Stays null when the panel has no colour row; the handler tests it before use.
            QPointer<TPnColorBox> box = colorBox;
            QPushButton *button = rows.Button(QStringLiteral("..."), names.KindButton, [this, fill, box] {
                if (!EditedObject)
                    return;
                bool changed = true;
                if (fill().Kind == TPnBrushKind::Gradient) {
                    const auto life = Life();
                    // The dialog edits the gradient in place, so only a copy taken beforehand can
                    // tell whether anything changed.
                    const PnGradient before = fill().Gradient;
                    Module.EditGradient(fill().Gradient, Container);
                    // The form may have gone while the dialog was open; neither the object nor any
                    // member may be touched then.
                    if (!life->alive)
                        return;
                    changed = !(fill().Gradient == before);
                    // The colour row shows the gradient's first colour. Setting it may run the
                    // row's change handler, which is why the life record is checked once more
                    // afterwards.
                    if (box)
                        box->setColor(fill().Gradient.Color);
                    if (!life->alive)
                        return;
                } else if (!LoadPicture(fill().Bitmap)) {
                    return;
                }
                WriteToObject(changed);
            });
            button->setEnabled(false);
            // Both "Image" (2) and "Gradient" (3) have an editor behind the button.
            m_editButtons.emplace_back(button, [kind] { return kind->currentIndex() >= 2; });
        }
    }
    rows.Indent = false;
}

void TPnSettingsForm::FontRows(TPnPanelRows &rows, const TPnFontRowNames &names, const TPnFontRowFields &fields)
{
    if (!names.Section.isEmpty())
        rows.Section(names.Section);
    rows.Indent = true;
    // A copy of the accessor, so that the rows do not depend on the caller's fields, which may be
    // gone by the time they are used.
    const auto font = fields.Font;
    if (!names.Text.isEmpty() && fields.Text)
        TextEditRow(rows, QStringLiteral("Text"), names.Text, names.TextButton, fields.Text);
    if (!names.Size.isEmpty()) {
        QDoubleSpinBox *box =
            rows.Float(QStringLiteral("Text Size"), names.Size, 0, names.MaxSize, [font] { return double(font().Size); },
                       [font](double v) { font().Size = float(v); });
        box->setDecimals(2);
    }
    if (!names.Color.isEmpty() && fields.Color)
        ColorRow(rows, QStringLiteral("Text Color"), names.Color, names.ColorButton, fields.Color, names.ColorMenu);
    const auto alignRow = [&rows](const QString &caption, const QString &name, std::function<TPnTextAlign &()> field) {
        if (name.isEmpty() || !field)
            return;
        rows.Choice(
            caption, name, alignEntries(),
            [field] {
                const int i = int(field());
                // A value outside the three entries shows as no selection and is not overwritten.
                return i >= 0 && i <= 2 ? i : -1;
            },
            [field](int i) { field() = TPnTextAlign(i); });
    };
    alignRow(QStringLiteral("Align Vert"), names.VertAlign, fields.VertAlign);
    alignRow(QStringLiteral("Align Horz"), names.HorzAlign, fields.HorzAlign);
    // All four boxes share one style number, each with its own bit; a box without a name is left
    // out and its bit keeps its value.
    const std::pair<QString, std::pair<QString, int>> styles[] = {
        {QStringLiteral("Bold"), {names.Bold, fsBold}},
        {QStringLiteral("Italic"), {names.Italic, fsItalic}},
        {QStringLiteral("Strike Out"), {names.StrikeOut, fsStrikeOut}},
        {QStringLiteral("Underline"), {names.Underline, fsUnderline}},
    };
    for (const auto &[caption, style] : styles) {
        const int bit = style.second;
        if (!style.first.isEmpty())
            rows.Check(caption, style.first, [font, bit] { return (font().Style & bit) != 0; },
                       [font, bit](bool on) { setStyleBit(font().Style, bit, on); });
    }
    rows.Indent = false;
}

// The key field is read-only, so its row is bound by hand and changes through key presses instead
// of editing. The rows keep the address of keys, which must therefore live as long as the panel.
TPnKeyField *TPnSettingsForm::KeyRow(TPnPanelRows &rows, const QString &caption, const QString &name,
                                     const QString &clearName, TPnKeys &keys, std::function<QString &()> key)
{
    auto *field = new TPnKeyField;
    field->setObjectName(name);
    rows.Row(caption, field);
    TPnKeys *state = &keys;
    rows.Bind(
        [field, state, key] {
            // A fresh decode: a reload must not keep modifiers of an older key.
            state->Clear();
            state->Decode(key());
            field->setText(state->ToText());
        },
        [field, key] { key() = field->text(); }, [field] { return QVariant(field->text()); });
    QObject::connect(field, &TPnKeyField::keyPressed, Container,
                     [this, life = m_life, field, state](int qtKey, Qt::KeyboardModifiers modifiers, const QString &text) {
                         // The same steps as in Guarded, written out because Guarded wraps only
                         // functions without arguments and this signal has three.
                         if (!life->alive)
                             return;
                         BusyScope busy(*life);
                         runCaught([&] {
                             if (!EditedObject)
                                 return;
                             QString code;
                             // Decoding and building the key are caught separately, so that the
                             // message names the step that failed. In both cases field and object
                             // stay as they were.
                             try {
                                 const int virtualKey = TPnKeyField::VirtualKeyOf(qtKey, modifiers, text);
                                 if (virtualKey == 0)
                                     return; // no key of the table: the field stays as it was
                                 code = pn::virtualKeyCodeText(virtualKey);
                             } catch (const std::exception &e) {
                                 Module.Dialogs().ShowMessage(Container, QStringLiteral("Key Error: ") +
                                                                             QString::fromUtf8(e.what()));
                                 return;
                             }
                             QString keyText;
                             try {
                                 keyText = state->ApplyKey(code);
                             } catch (const std::exception &e) {
                                 Module.Dialogs().ShowMessage(Container, QStringLiteral("Build Key Error: ") +
                                                                             QString::fromUtf8(e.what()));
                                 return;
                             }
                             // The same key again is no change, so nothing is written.
                             if (keyText == field->text())
                                 return;
                             field->setText(keyText);
                             e_nameChange();
                         });
                     });
    rows.Button(QStringLiteral("Clear"), clearName, [this, field, state] {
        field->setText(QString());
        // Field and state are emptied together; otherwise the next key press would start from the
        // state of the removed key.
        state->Clear();
        e_nameChange();
    });
    return field;
}

void TPnSettingsForm::PictureRows(TPnPanelRows &rows, const TPnPictureRowNames &names,
                                  std::function<PnPicture &()> picture)
{
    if (!names.Section.isEmpty())
        rows.Section(names.Section);
    // Both buttons share a single row, so they are built here and not with Button; their clicks
    // still have to go through Guarded.
    auto *buttons = new QWidget;
    auto *layout = new QHBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto addButton = [&](const QString &text, const QString &name, std::function<void()> click) {
        if (name.isEmpty())
            return;
        auto *button = new QPushButton(text, buttons);
        button->setObjectName(name);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, Container, rows.Guarded(std::move(click)));
    };
    const auto add = [&] {
        addButton(names.AddCaption, names.Add, [this, picture] {
            if (EditedObject && LoadPicture(picture()))
                WriteToObject(true);
        });
    };
    const auto clear = [&] {
        addButton(names.ClearCaption, names.Clear, [this, picture] {
            if (!EditedObject)
                return;
            // Asked before the picture is cleared: clearing an empty one must not mark the project
            // as changed.
            const bool had = !picture().isEmpty();
            picture().clear();
            WriteToObject(had);
        });
    };
    if (names.ClearFirst) {
        clear();
        add();
    } else {
        add();
        clear();
    }
    rows.Row(QString(), buttons);
    // The buttons take the whole row: under the caption column alone a
    // caption such as "Add Background Image" would be cut off.
    rows.LastCaption()->hide();
}

// True only when the picture was really replaced. Cancelling the dialog returns false without a
// message; a file that cannot be read is logged and reported, and the old picture stays.
bool TPnSettingsForm::LoadPicture(PnPicture &picture)
{
    const QString path = Module.Dialogs().OpenFileName(
        Container, TPnFileDialogSpec{QStringLiteral("Image"), QString::fromLatin1(kImageFilter), QString(), QString()});
    if (path.isEmpty())
        return false;
    // A reader, not a plain QImage, because it can say why loading failed.
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        const QString message = QStringLiteral("Can't load image ") + path + QStringLiteral(": ") + reader.errorString();
        PnLog().Error(message);
        Module.Dialogs().ShowMessage(Container, message);
        return false;
    }
    picture.setImage(std::move(image));
    return true;
}

void TPnSettingsForm::PickColor(TPnColorBox *box)
{
    if (!EditedObject || !box)
        return;
    const auto life = Life();
    box->setColor(Module.SelectColor(box->color(), Container));
    // The dialog or the box's own change handler may have ended the form. If the row has already
    // stored the colour, this write finds no difference and reports nothing.
    if (life->alive)
        WriteToObject();
}

// ---------------------------------------------------------------- colour menu

void TPnSettingsForm::attachColorMenu(TPnPanelRows &rows, TPnColorBox *box)
{
    // Made at the first colour box that wants it and then shared by the others; m_menuBox tells
    // which box it was opened for.
    if (!PopupMenuColor) {
        PopupMenuColor = new QMenu(Container);
        PopupMenuColor->setObjectName(QStringLiteral("PopupMenuColor"));
        QAction *copy = PopupMenuColor->addAction(QStringLiteral("Copy Color"));
        copy->setObjectName(QStringLiteral("MenuItemCopy"));
        QObject::connect(copy, &QAction::triggered, Container, rows.Guarded([this] { MenuItemCopyClick(); }));
        QAction *paste = PopupMenuColor->addAction(QStringLiteral("Paste Color"));
        paste->setObjectName(QStringLiteral("MenuItemPaste"));
        QObject::connect(paste, &QAction::triggered, Container, rows.Guarded([this] { MenuItemPasteClick(); }));
    }
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(box, &QWidget::customContextMenuRequested, Container,
                     rows.Guarded([this, box] { ShowColorMenu(box); }));
}

void TPnSettingsForm::ShowColorMenu(TPnColorBox *box)
{
    if (!PopupMenuColor || !box)
        return;
    // Set before the menu opens, as its actions have no other way to know their box.
    m_menuBox = box;
    // The popup opens at the box's lower left corner, not at the mouse.
    Module.Dialogs().Popup(*PopupMenuColor, box->mapToGlobal(QPoint(0, box->height())));
}

void TPnSettingsForm::MenuItemCopyClick()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_menuBox || !clipboard)
        return;
    // Copied as text, in the form colorFromText is given when pasting, so a colour can also go
    // through other programs.
    clipboard->setText(pn::colorToText(m_menuBox->color()));
}

void TPnSettingsForm::MenuItemPasteClick()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_menuBox || !clipboard)
        return;
    const QString text = clipboard->text().trimmed();
    if (text.isEmpty())
        return;
    const std::optional<pn::Argb> color = pn::colorFromText(text);
    // Text that is no colour brings a message and leaves the box alone; an empty clipboard has
    // already returned silently.
    if (!color) {
        Module.Dialogs().ShowMessage(Container, QStringLiteral("Wrong color format."));
        return;
    }
    // Unlike PickColor, this does not write to the object itself; that is left to the row's
    // colorChanged handler.
    m_menuBox->setColor(*color);
}
