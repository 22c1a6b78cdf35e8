#pragma once
// The text dialog: a memo and Ok / Cancel. Created for one use.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QWidget;
class TPnDialogService;

class TEditTextForm final : public QDialog {
    Q_OBJECT
public:
    TEditTextForm(TPnDialogService &dialogs, QWidget *parent = nullptr);

    // Shows the text; true when closed with Ok, ResultText then holds the
    // memo's text with its lines joined by CRLF.
    bool Execute(const QString &text);

    QString ResultText;
    QPlainTextEdit *MemoText;
    QWidget *rect_bottom;
    QPushButton *btn_ok;
    QPushButton *btn_cancel;

private:
    void btn_okClick();

    TPnDialogService &m_dialogs;
};
