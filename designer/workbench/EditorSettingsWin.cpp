/*
 * Shows the editor settings in a dialog of fixed size and stores them when Ok is clicked. Execute
 * loads the controls from the store and keeps its pointer in Settings, through which btn_okClick
 * writes the values back; Cancel leads straight to reject and leaves the store alone. Nothing here
 * applies the new values to an open editor, so that is up to the code that sees Execute return
 * true.
 */
#include "designer/workbench/EditorSettingsWin.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/PnColorBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEditorSettingsForm::TEditorSettingsForm(TPnDialogService &dialogs, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("EditorSettingsForm"));
    setWindowTitle(QStringLiteral("Editor Settings"));
    setFixedSize(421, 241);
    pn::look::applyScheme(this, pn::designerlook::lightScheme());
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QGridLayout;
    body->setContentsMargins(16, 12, 16, 0);
    body->addWidget(new QLabel(QStringLiteral("Select Box Size:"), this), 0, 0);
    body->addWidget(new QLabel(QStringLiteral("Select Frame Color"), this), 0, 1);
    e_select_box_size = new QLineEdit(this);
    e_select_box_size->setObjectName(QStringLiteral("e_select_box_size"));
    e_select_box_size->setFixedSize(81, 25);
    cb_color_box = new TPnColorBox(this);
    cb_color_box->setObjectName(QStringLiteral("cb_color_box"));
    cb_color_box->setFixedSize(161, 25);
    body->addWidget(e_select_box_size, 1, 0);
    body->addWidget(cb_color_box, 1, 1);
    cb_design_frame = new QCheckBox(QStringLiteral("Design Frame"), this);
    cb_design_frame->setObjectName(QStringLiteral("cb_design_frame"));
    cb_debug_log = new QCheckBox(QStringLiteral("Debug Log"), this);
    cb_debug_log->setObjectName(QStringLiteral("cb_debug_log"));
    body->addWidget(cb_design_frame, 2, 0, 1, 2);
    body->addWidget(cb_debug_log, 3, 0, 1, 2);
    // Column 2 holds no widget; it takes the spare width, so the two used columns stay together at
    // the left.
    body->setColumnStretch(2, 1);
    outer->addLayout(body);
    outer->addStretch(1);
    // PN_VERSION must be a macro that expands to a string literal, because it is joined to the
    // caption at compile time.
    auto *product = new QLabel(QStringLiteral("Panelon PnDesigner " PN_VERSION), this);
    product->setAlignment(Qt::AlignRight);
    product->setContentsMargins(0, 0, 16, 4);
    outer->addWidget(product);

    // This bar has the object names and the height of the one OkCancelBar makes but is built
    // separately, with its own colours, button sizes and font. A change to OkCancelBar therefore
    // does not reach this dialog.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("rect_bottom"));
    bar->setFixedHeight(56);
    pn::look::paintArea(bar, QColor(0x3D, 0x45, 0x4A), pn::designerlook::kLightText);
    auto *barLayout = new QHBoxLayout(bar);
    btn_ok = new QPushButton(QStringLiteral("Ok"), bar);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_ok->setFixedSize(126, 39);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_cancel->setFixedSize(126, 39);
    for (QPushButton *b : {btn_ok, btn_cancel}) {
        // font() hands out a copy, so the new pixel size takes effect only through setFont.
        QFont f = b->font();
        f.setPixelSize(15);
        b->setFont(f);
    }
    barLayout->addWidget(btn_ok);
    barLayout->addStretch(1);
    barLayout->addWidget(btn_cancel);
    outer->addWidget(bar);

    connect(btn_ok, &QPushButton::clicked, this, &TEditorSettingsForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TEditorSettingsForm::Execute(TPnSettings *store)
{
    // Assigned before the null check, so a call with null also clears a pointer left from an
    // earlier run; the caller then gets the same false as for a cancel. The pointer stays set
    // after the dialog closes, so the store must live for as long as btn_okClick can run.
    Settings = store;
    if (!Settings)
        return false;
    // The size is handled as text in both directions, so "15" is a string too: it is the default
    // passed for a store without this key.
    e_select_box_size->setText(Settings->ReadString(QStringLiteral("editor_box_size"), QStringLiteral("15")));
    cb_color_box->setColor(Settings->ReadColor(QStringLiteral("editor_select_color"), kDefaultSelectColor));
    cb_design_frame->setChecked(Settings->ReadBool(QStringLiteral("editor_design_frame")));
    cb_debug_log->setChecked(Settings->ReadBool(QStringLiteral("debug")));
    return m_dialogs.Execute(*this);
}

void TEditorSettingsForm::btn_okClick()
{
    if (Settings) {
        // These keys must match the ones Execute reads, letter for letter; otherwise a saved value
        // would not show up the next time the dialog opens.
        Settings->WriteString(QStringLiteral("editor_box_size"), e_select_box_size->text());
        Settings->WriteColor(QStringLiteral("editor_select_color"), cb_color_box->color());
        Settings->WriteBool(QStringLiteral("editor_design_frame"), cb_design_frame->isChecked());
        Settings->WriteBool(QStringLiteral("debug"), cb_debug_log->isChecked());
    }
    // Accepting comes after the writes, so the store already holds the new values when Execute
    // returns true.
    accept();
}
