/*
 * Keeps one colour in step across a colour panel, a text line and the clipboard. m_color is the
 * reference copy: typed and pasted text is parsed and goes through setPanelColor, while a choice
 * in the panel arrives in ColorPanel1Change and updates the text. SelectedColor follows every
 * change, even before Ok, so a caller must use it only when Execute returned true.
 */
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/DialogBar.h"
#include "designer/workbench/DialogService.h"

#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TColorSelectForm::TColorSelectForm(TPnDialogService &dialogs, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ColorSelectForm"));
    setWindowTitle(QStringLiteral("Color"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(body, 1);

    // Qt has no bare colour panel widget; its colour dialog without buttons,
    // embedded as a plain child, is one.
    ColorPanel1 = new QColorDialog(this);
    ColorPanel1->setObjectName(QStringLiteral("ColorPanel1"));
    ColorPanel1->setWindowFlags(Qt::Widget);
    // A native dialog would be a window of its own and could not sit in this layout. The alpha
    // option lets the user see and set transparency.
    ColorPanel1->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog |
                            QColorDialog::ShowAlphaChannel);
    // fromRgba keeps the alpha byte; building a QColor directly from the number would make it
    // opaque.
    ColorPanel1->setCurrentColor(QColor::fromRgba(m_color));
    body->addWidget(ColorPanel1, 1);

    auto *side = new QVBoxLayout;
    body->addLayout(side);
    side->addWidget(new QLabel(QStringLiteral("Color:"), this));
    e_color = new QLineEdit(this);
    e_color->setObjectName(QStringLiteral("e_color"));
    e_color->setText(pn::colorToText(m_color));
    side->addWidget(e_color);
    btn_copy = new QPushButton(QStringLiteral("Copy"), this);
    btn_copy->setObjectName(QStringLiteral("btn_copy"));
    btn_paste = new QPushButton(QStringLiteral("Paste"), this);
    btn_paste->setObjectName(QStringLiteral("btn_paste"));
    side->addWidget(btn_copy);
    side->addWidget(btn_paste);
    side->addStretch(1);

    // Also creates the two buttons, so it must run before they are connected below.
    rect_bottom = OkCancelBar(this, btn_ok, btn_cancel);
    layout->addWidget(rect_bottom);

    connect(ColorPanel1, &QColorDialog::currentColorChanged, this, &TColorSelectForm::ColorPanel1Change);
    // Escape inside the embedded panel closes the panel alone; keep it and
    // let the key cancel the whole dialog instead.
    connect(ColorPanel1, &QDialog::finished, this, [this] {
        ColorPanel1->setVisible(true);
        reject();
    });
    connect(e_color, &QLineEdit::editingFinished, this, &TColorSelectForm::e_colorChange);
    connect(btn_copy, &QPushButton::clicked, this, &TColorSelectForm::btn_copyClick);
    connect(btn_paste, &QPushButton::clicked, this, &TColorSelectForm::btn_pasteClick);
    connect(btn_ok, &QPushButton::clicked, this, &TColorSelectForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Return in the panel's fields would otherwise press "Pick Screen
    // Color", and a stray pixel would become the colour.
    ReturnPressesNoButton(this);
}

bool TColorSelectForm::Execute(pn::Argb color)
{
    setPanelColor(color);
    return m_dialogs.Execute(*this);
}

void TColorSelectForm::setPanelColor(pn::Argb color)
{
    {
        // Otherwise the panel would report this change to ColorPanel1Change, which would replace
        // the exact colour with the panel's own reading of it. Only the panel's outward signals
        // stop; its inner controls still update.
        const QSignalBlocker block(ColorPanel1);
        ColorPanel1->setCurrentColor(QColor::fromRgba(color));
    }
    m_color = color;
    SelectedColor = color;
    const QSignalBlocker block(e_color);
    e_color->setText(pn::colorToText(color));
}

void TColorSelectForm::ColorPanel1Change(const QColor &color)
{
    // Taken from the signal's argument, alpha included. The panel already shows it, so only the
    // text needs refreshing.
    m_color = color.rgba();
    SelectedColor = m_color;
    const QSignalBlocker block(e_color);
    e_color->setText(pn::colorToText(m_color));
}

void TColorSelectForm::e_colorChange()
{
    const QString text = e_color->text();
    // An emptied line is no error and leaves the current colour as it was.
    if (text.isEmpty())
        return;
    const auto color = pn::colorFromText(text);
    // The wrong text stays in the line to be corrected, and m_color is untouched.
    if (!color) {
        m_dialogs.ShowMessage(this, QStringLiteral("Error in color format!"));
        return;
    }
    setPanelColor(*color);
}

void TColorSelectForm::btn_copyClick()
{
    // Copies the kept colour rather than the line's text, so an entry that failed to parse never
    // gets onto the clipboard.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(pn::colorToText(m_color));
}

void TColorSelectForm::btn_pasteClick()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QString text = clipboard->text();
    if (text.isEmpty())
        return;
    // Copied text often brings spaces or a line break along; "#FF00FF00" followed by a newline is
    // read as the colour alone.
    const auto color = pn::colorFromText(text.trimmed());
    if (!color) {
        m_dialogs.ShowMessage(this, QStringLiteral("Error copying color from clipboard."));
        return;
    }
    setPanelColor(*color);
}

void TColorSelectForm::btn_okClick()
{
    // Set before accept so that the result is in place when Execute returns.
    SelectedColor = m_color;
    accept();
}
