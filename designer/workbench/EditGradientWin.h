#pragma once
// The gradient dialog: two colours and the style of a gradient. Every
// change goes into the gradient at once, so Cancel keeps what was changed;
// the gradient is not owned and must outlive the dialog's Execute.
#include <QDialog>

struct PnGradient;
class QComboBox;
class QPushButton;
class TPnColorBox;
class TPnDialogService;

class TEditGradientForm final : public QDialog {
    Q_OBJECT
public:
    explicit TEditGradientForm(TPnDialogService &dialogs, QWidget *parent = nullptr);

    // Edits the gradient in place; true when closed with Ok.
    bool Execute(PnGradient &gradient);

    TPnColorBox *cb_color1;
    TPnColorBox *cb_color2;
    QComboBox *cb_style;
    QWidget *rect_bottom;
    QPushButton *btn_ok;
    QPushButton *btn_cancel;

private:
    void cb_color1Change();
    void cb_color2Change();
    void cb_styleChange();
    void btn_okClick();

    TPnDialogService &m_dialogs;
    PnGradient *m_gradient = nullptr; // not owned; set while Execute runs
    bool m_loading = false;
};
