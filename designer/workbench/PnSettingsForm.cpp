#include "designer/workbench/PnSettingsForm.h"
#include "designer/model/PnCustomObject.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnNumberBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int kRowHeight = 28;
constexpr int kCaptionWidth = 120;
constexpr int kIndent = 30;
// Positions and sizes an object can take on the largest canvas.
constexpr int kMaxCoordinate = 16384;
} // namespace

// ---------------------------------------------------------------- TPnPanelRows

TPnPanelRows::TPnPanelRows(QWidget *container, std::function<void()> changed)
    : m_container(container), m_changed(std::move(changed))
{
}

QWidget *TPnPanelRows::addRow(const QString &caption, QWidget *control)
{
    auto *row = new QWidget(m_container);
    row->setFixedHeight(kRowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(Indent ? kIndent : 6, 0, 6, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(caption, row);
    label->setFixedWidth(Indent ? kCaptionWidth - kIndent + 6 : kCaptionWidth);
    layout->addWidget(label);
    control->setParent(row);
    layout->addWidget(control, 1);
    m_container->layout()->addWidget(row);
    m_lastRow = row;
    return row;
}

void TPnPanelRows::bind(std::function<void()> load, std::function<void()> write)
{
    m_bindings.push_back({std::move(load), std::move(write)});
}

QLabel *TPnPanelRows::Section(const QString &caption)
{
    auto *label = new QLabel(caption, m_container);
    label->setProperty("pnSection", true);
    label->setFixedHeight(kRowHeight);
    m_container->layout()->addWidget(label);
    m_lastRow = nullptr;
    return label;
}

QLineEdit *TPnPanelRows::Text(const QString &caption, const QString &name, std::function<QString()> load,
                              std::function<void(const QString &)> write)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    addRow(caption, edit);
    QObject::connect(edit, &QLineEdit::editingFinished, m_container, m_changed);
    bind([edit, load] { edit->setText(load()); }, [edit, write] { write(edit->text()); });
    return edit;
}

QSpinBox *TPnPanelRows::Integer(const QString &caption, const QString &name, int min, int max,
                                std::function<int()> load, std::function<void(int)> write)
{
    auto *box = new TPnNumberBox;
    box->setObjectName(name);
    box->setRange(min, max);
    box->setKeyboardTracking(false);
    addRow(caption, box);
    QObject::connect(box, &QSpinBox::valueChanged, m_container, m_changed);
    bind([box, load] { box->setValue(load()); }, [box, write] { write(box->value()); });
    return box;
}

QDoubleSpinBox *TPnPanelRows::Float(const QString &caption, const QString &name, double min, double max,
                                    std::function<double()> load, std::function<void(double)> write)
{
    auto *box = new TPnFloatBox;
    box->setObjectName(name);
    box->setRange(min, max);
    box->setDecimals(1);
    box->setKeyboardTracking(false);
    addRow(caption, box);
    QObject::connect(box, &QDoubleSpinBox::valueChanged, m_container, m_changed);
    bind([box, load] { box->setValue(load()); }, [box, write] { write(box->value()); });
    return box;
}

QComboBox *TPnPanelRows::Choice(const QString &caption, const QString &name, const QStringList &entries,
                                std::function<int()> load, std::function<void(int)> write)
{
    auto *combo = new QComboBox;
    combo->setObjectName(name);
    combo->addItems(entries);
    addRow(caption, combo);
    QObject::connect(combo, &QComboBox::currentIndexChanged, m_container, m_changed);
    bind(
        [combo, load] {
            const int i = load();
            combo->setCurrentIndex(i >= 0 && i < combo->count() ? i : -1);
        },
        [combo, write] {
            if (combo->currentIndex() >= 0)
                write(combo->currentIndex());
        });
    return combo;
}

QCheckBox *TPnPanelRows::Check(const QString &caption, const QString &name, std::function<bool()> load,
                               std::function<void(bool)> write)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    addRow(QString(), box);
    QObject::connect(box, &QCheckBox::toggled, m_container, m_changed);
    bind([box, load] { box->setChecked(load()); }, [box, write] { write(box->isChecked()); });
    return box;
}

TPnColorBox *TPnPanelRows::Color(const QString &caption, const QString &name, std::function<pn::Argb()> load,
                                 std::function<void(pn::Argb)> write)
{
    auto *box = new TPnColorBox;
    box->setObjectName(name);
    addRow(caption, box);
    QObject::connect(box, &TPnColorBox::colorChanged, m_container, m_changed);
    bind([box, load] { box->setColor(load()); }, [box, write] { write(box->color()); });
    return box;
}

QPushButton *TPnPanelRows::Button(const QString &text, const QString &name, std::function<void()> click,
                                  const QString &caption)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    if (!caption.isEmpty() || !m_lastRow) {
        addRow(caption, button);
    } else {
        button->setParent(m_lastRow);
        if (text == QLatin1String("..."))
            button->setFixedWidth(28);
        m_lastRow->layout()->addWidget(button);
    }
    QObject::connect(button, &QPushButton::clicked, m_container, std::move(click));
    return button;
}

void TPnPanelRows::LoadAll() const
{
    for (const Binding &b : m_bindings)
        b.load();
}

void TPnPanelRows::WriteAll() const
{
    for (const Binding &b : m_bindings)
        b.write();
}

// ---------------------------------------------------------------- TPnSettingsForm

TPnSettingsForm::TPnSettingsForm(TMainModule &module, QString kindClassName)
    : Module(module), m_kind(std::move(kindClassName))
{
}

TPnSettingsForm::~TPnSettingsForm()
{
    if (Container) {
        if (auto *host = qobject_cast<QScrollArea *>(Container->parentWidget()
                                                        ? Container->parentWidget()->parentWidget()
                                                        : nullptr);
            host && host->widget() == Container)
            host->takeWidget();
        delete Container.data();
    }
}

void TPnSettingsForm::FormCreate()
{
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("Container"));
    container->setFixedWidth(385);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Container = container;
    Rows = std::make_unique<TPnPanelRows>(container, [this] { e_nameChange(); });
    BuildRows(*Rows);
}

void TPnSettingsForm::AttachObject(TPnCustomObject *object, QScrollArea *host)
{
    Loading = true;
    if (!object || object->ClassName() != m_kind)
        return;
    EditedObject = object;
    if (host && Container) {
        host->setWidget(Container);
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
    Loading = true;
    Rows->LoadAll();
    Loading = false;
}

void TPnSettingsForm::WriteToObject()
{
    if (Loading || !EditedObject || !Rows)
        return;
    Rows->WriteAll();
    if (OnObjectChange)
        OnObjectChange(nullptr);
}

void TPnSettingsForm::e_nameChange()
{
    if (Loading)
        return;
    WriteToObject();
    UpdateEditButtons();
}

void TPnSettingsForm::GeometryRows(TPnPanelRows &rows)
{
    rows.Text(QStringLiteral("Name"), QStringLiteral("e_name"), [this] { return EditedObject->Name; },
              [this](const QString &v) { EditedObject->Name = v; });
    // The boxes take every position and size an object can have, so that a
    // change in another row never moves or shrinks it.
    rows.Integer(QStringLiteral("Top"), QStringLiteral("e_top"), -kMaxCoordinate, kMaxCoordinate,
                 [this] { return EditedObject->RelTop(); }, [this](int v) { EditedObject->WriteRelTop(v); });
    rows.Integer(QStringLiteral("Left"), QStringLiteral("e_left"), -kMaxCoordinate, kMaxCoordinate,
                 [this] { return EditedObject->RelLeft(); }, [this](int v) { EditedObject->WriteRelLeft(v); });
    rows.Integer(QStringLiteral("Height"), QStringLiteral("e_height"), 0, kMaxCoordinate,
                 [this] { return EditedObject->Height; }, [this](int v) { EditedObject->Height = v; });
    rows.Integer(QStringLiteral("Width"), QStringLiteral("e_width"), 0, kMaxCoordinate,
                 [this] { return EditedObject->Width; },
                 [this](int v) {
                     EditedObject->Width = v;
                     // Containment checks read the stored edges; keep them true.
                     EditedObject->UpdateEdges();
                 });
    rows.Choice(
        QStringLiteral("Align"), QStringLiteral("cb_align"),
        {QStringLiteral("None"), QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
         QStringLiteral("Right")},
        [this] {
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
    rows.Indent = false;
}
