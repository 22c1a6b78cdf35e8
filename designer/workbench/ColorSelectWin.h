#pragma once
// The colour dialog: a colour panel, the colour as text (the project's
// colour names or "#AARRGGBB"), clipboard Copy / Paste, Ok / Cancel.
// Created for one use; messages go through the dialog service.
#include "common/ColorText.h"

#include <QDialog>

class QColorDialog;
class QLineEdit;
class QPushButton;
class TPnDialogService;

class TColorSelectForm final : public QDialog {
    Q_OBJECT
public:
    explicit TColorSelectForm(TPnDialogService &dialogs, QWidget *parent = nullptr);

    // Shows the colour; true when closed with Ok, SelectedColor then holds
    // the chosen colour.
    bool Execute(pn::Argb color);

    // The panel's colour. Kept here rather than read back from the panel so
    // that a colour round-trips exactly, alpha included.
    pn::Argb PanelColor() const { return m_color; }

    // Ends a typed colour; the line edit calls it on Return and focus loss.
    void e_colorChange();
    void btn_copyClick();
    void btn_pasteClick();

    pn::Argb SelectedColor = 0xFFFFFFFF;
    QColorDialog *ColorPanel1;
    QLineEdit *e_color;
    QPushButton *btn_copy;
    QPushButton *btn_paste;
    QWidget *rect_bottom;
    QPushButton *btn_ok;
    QPushButton *btn_cancel;

private:
    void setPanelColor(pn::Argb color);
    void ColorPanel1Change(const QColor &color);
    void btn_okClick();

    TPnDialogService &m_dialogs;
    pn::Argb m_color = 0xFFFFFFFF;
};
