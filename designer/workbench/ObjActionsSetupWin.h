#pragma once
// The action-script dialog of the button panels: a memo with one command a
// line, a keyword list (a double-click appends the word as a new line) and a
// colour button that puts a colour's text at the caret. Changes nothing
// outside itself; the caller stores ActionText after Ok.
#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TPnDialogService;

class TObjActionsSetupForm final : public QDialog {
    Q_OBJECT
public:
    explicit TObjActionsSetupForm(TPnDialogService &dialogs, QWidget *parent = nullptr);

    // Shows the text; true when closed with Ok, ActionText then holds the
    // memo's text with its lines joined by CRLF.
    bool Execute(const QString &actionText);

    void ListBox_ActionsDblClick(QListWidgetItem *item);
    void btn_colorClick();

    QString ActionText;
    QPlainTextEdit *mActions;
    QWidget *Layout_Right;
    QListWidget *ListBox_Actions;
    QWidget *Layout_Tools;
    QToolButton *btn_color;
    QWidget *rect_bottom;
    QPushButton *btn_ok;
    QPushButton *btn_cancel;

private:
    void btn_okClick();

    TPnDialogService &m_dialogs;
};
