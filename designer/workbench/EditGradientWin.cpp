/*
 * Edits a gradient's two colours and its style through controls that write straight into the
 * caller's object. Execute points m_gradient at that object, fills the controls while m_loading is
 * set, runs the dialog through the service and clears the pointer again. The change handlers write
 * only while the pointer is set and no loading is under way.
 */
#include "designer/workbench/EditGradientWin.h"
#include "designer/workbench/DialogBar.h"
#include "designer/model/PnGraphics.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/PnColorBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

TEditGradientForm::TEditGradientForm(TPnDialogService &dialogs, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("EditGradientForm"));
    setWindowTitle(QStringLiteral("Gradient"));
    resize(360, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *rows = new QFormLayout;
    rows->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(rows, 1);
    cb_color1 = new TPnColorBox(this);
    cb_color1->setObjectName(QStringLiteral("cb_color1"));
    cb_color2 = new TPnColorBox(this);
    cb_color2->setObjectName(QStringLiteral("cb_color2"));
    cb_style = new QComboBox(this);
    cb_style->setObjectName(QStringLiteral("cb_style"));
    cb_style->addItems({QStringLiteral("Linear"), QStringLiteral("Radial")});
    rows->addRow(QStringLiteral("Color 1"), cb_color1);
    rows->addRow(QStringLiteral("Color 2"), cb_color2);
    rows->addRow(QStringLiteral("Style"), cb_style);

    rect_bottom = OkCancelBar(this, btn_ok, btn_cancel);
    layout->addWidget(rect_bottom);

    connect(cb_color1, &TPnColorBox::colorChanged, this, &TEditGradientForm::cb_color1Change);
    connect(cb_color2, &TPnColorBox::colorChanged, this, &TEditGradientForm::cb_color2Change);
    connect(cb_style, &QComboBox::currentIndexChanged, this, &TEditGradientForm::cb_styleChange);
    connect(btn_ok, &QPushButton::clicked, this, &TEditGradientForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TEditGradientForm::Execute(PnGradient &gradient)
{
    m_gradient = &gradient;
    // Filling the controls can set off their change handlers; the flag keeps them from taking the
    // load for an edit by the user.
    m_loading = true;
    // The numbers are offset by one: cb_color1 edits Color, and cb_color2 edits Color1.
    cb_color1->setColor(gradient.Color);
    cb_color2->setColor(gradient.Color1);
    // Index 1 stands for Radial, and any other style shows as Linear. The order must agree with
    // addItems in the constructor and with the test in cb_styleChange.
    cb_style->setCurrentIndex(gradient.Style == TPnGradientStyle::Radial ? 1 : 0);
    m_loading = false;
    const bool ok = m_dialogs.Execute(*this);
    // The gradient is borrowed for this call only; without the pointer, later signals find nothing
    // to write to.
    m_gradient = nullptr;
    return ok;
}

void TEditGradientForm::cb_color1Change()
{
    if (!m_loading && m_gradient)
        m_gradient->Color = cb_color1->color();
}

void TEditGradientForm::cb_color2Change()
{
    if (!m_loading && m_gradient)
        m_gradient->Color1 = cb_color2->color();
}

void TEditGradientForm::cb_styleChange()
{
    if (m_loading || !m_gradient)
        return;
    m_gradient->Style = cb_style->currentIndex() == 1 ? TPnGradientStyle::Radial : TPnGradientStyle::Linear;
}

void TEditGradientForm::btn_okClick()
{
    // Takes both colours from the boxes once more, whatever their change signals have delivered.
    // The style is not repeated, as cb_styleChange has stored it already.
    if (m_gradient) {
        m_gradient->Color1 = cb_color2->color();
        m_gradient->Color = cb_color1->color();
    }
    accept();
}
