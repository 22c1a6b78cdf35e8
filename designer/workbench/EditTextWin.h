#pragma once
// The text dialog (a memo, Add Variable, Ok / Cancel) and the variable
// picker over the main module's variable names. Each is created for one
// use; nested dialogs go through the module's dialog service.
#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TMainModule;

class TEditTextForm final : public QDialog {
    Q_OBJECT
public:
    explicit TEditTextForm(TMainModule &module, QWidget *parent = nullptr);

    // Shows the text; true when closed with Ok, ResultText then holds the
    // memo's text with its lines joined by CRLF.
    bool Execute(const QString &text);

    // Picks a variable and puts "{name}" at the caret, the caret after it.
    void btn_varClick();

    QString ResultText;
    QPlainTextEdit *MemoText;
    QWidget *rect_bottom;
    QPushButton *btn_ok;
    QPushButton *btn_var;
    QPushButton *btn_cancel;

private:
    void btn_okClick();

    TMainModule &m_module;
};

class TVariablesForm final : public QDialog {
    Q_OBJECT
public:
    explicit TVariablesForm(TMainModule &module, QWidget *parent = nullptr);

    // Lists the module's variable names in their order; the text is not
    // used. True when an entry was picked with Ok or a double-click;
    // VariableName then holds it. Ok with nothing selected counts as Cancel.
    bool Execute(const QString &text);

    QString VariableName;
    QListWidget *VariablesListBox;
    QWidget *rect_bottom;
    QPushButton *btn_ok;
    QPushButton *btn_cancel;

private:
    void btn_okClick();
    void VariablesListBoxDblClick(QListWidgetItem *item);
    void pick(const QListWidgetItem *item);

    TMainModule &m_module;
};
