/*
 * Holds two dialogs: a text editor, and a picker that the editor opens to fetch a variable name.
 * Both run through the module's dialog service and put their answer into a public field just
 * before they accept, so a caller reads it once Execute has returned true. The picker refills its
 * list from the module's VariableNames on each run.
 */
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/DialogBar.h"
#include "common/TextUtil.h"
#include "designer/workbench/DialogService.h"
#include "designer/workbench/MainDataModule.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

// ---------------------------------------------------------------- TEditTextForm

TEditTextForm::TEditTextForm(TMainModule &module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("EditTextForm"));
    setWindowTitle(QStringLiteral("Text"));
    resize(480, 320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MemoText = new QPlainTextEdit(this);
    MemoText->setObjectName(QStringLiteral("MemoText"));
    layout->addWidget(MemoText, 1);

    rect_bottom = OkCancelBar(this, btn_ok, btn_cancel, &btn_var, QStringLiteral("Add Variable"));
    // OkCancelBar names only Ok and Cancel, so the middle button gets its object name here.
    btn_var->setObjectName(QStringLiteral("btn_var"));
    layout->addWidget(rect_bottom);

    connect(btn_ok, &QPushButton::clicked, this, &TEditTextForm::btn_okClick);
    connect(btn_var, &QPushButton::clicked, this, &TEditTextForm::btn_varClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TEditTextForm::Execute(const QString &text)
{
    MemoText->setPlainText(text);
    return m_module.Dialogs().Execute(*this);
}

void TEditTextForm::btn_okClick()
{
    // The memo returns its lines separated by "\n", so "a\nb" is stored as "a\r\nb". Cancel skips
    // this and leaves ResultText as it was.
    ResultText = pn::joinCrlf(pn::splitLines(MemoText->toPlainText()));
    accept();
}

void TEditTextForm::btn_varClick()
{
    QString name;
    {
        // The picker lives only in this block: its answer is copied out, and it is gone before the
        // memo takes the focus back.
        TVariablesForm picker(m_module, this);
        if (picker.Execute(QString()))
            name = picker.VariableName;
    }
    // A cancelled picker leaves the name empty, and inserting would then put a bare "{}" into the
    // text.
    if (name.isEmpty())
        return;
    MemoText->setFocus();
    // Inserted beside a selection, never over it: nothing the user typed is lost.
    QTextCursor cursor = MemoText->textCursor();
    // Drops the selection but keeps the caret, where insertText would otherwise replace the
    // selected text. With "abc" selected from left to right and the variable "temp", the result is
    // "abc{temp}"; selected from right to left, it is "{temp}abc".
    cursor.clearSelection();
    cursor.insertText(u'{' + name + u'}');
    // textCursor() returned a copy, so the visible caret moves only when the cursor is handed
    // back.
    MemoText->setTextCursor(cursor);
}

// ---------------------------------------------------------------- TVariablesForm

TVariablesForm::TVariablesForm(TMainModule &module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("VariablesForm"));
    setWindowTitle(QStringLiteral("Variables"));
    resize(320, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    VariablesListBox = new QListWidget(this);
    VariablesListBox->setObjectName(QStringLiteral("VariablesListBox"));
    layout->addWidget(VariablesListBox, 1);
    rect_bottom = OkCancelBar(this, btn_ok, btn_cancel);
    layout->addWidget(rect_bottom);

    connect(btn_ok, &QPushButton::clicked, this, &TVariablesForm::btn_okClick);
    connect(VariablesListBox, &QListWidget::itemDoubleClicked, this, &TVariablesForm::VariablesListBoxDblClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TVariablesForm::Execute(const QString &)
{
    VariablesListBox->clear();
    VariablesListBox->addItems(m_module.VariableNames);
    return m_module.Dialogs().Execute(*this);
}

void TVariablesForm::btn_okClick()
{
    const QListWidgetItem *item = VariablesListBox->currentItem();
    // An item can be current without being selected, for instance by holding just the keyboard
    // focus. Testing both keeps Ok from taking an entry the user did not choose.
    pick(item && item->isSelected() ? item : nullptr);
}

void TVariablesForm::VariablesListBoxDblClick(QListWidgetItem *item)
{
    pick(item);
}

// Both ways of choosing end here. Null closes the dialog as cancelled and leaves VariableName
// untouched.
void TVariablesForm::pick(const QListWidgetItem *item)
{
    if (!item) {
        reject();
        return;
    }
    VariableName = item->text();
    accept();
}
