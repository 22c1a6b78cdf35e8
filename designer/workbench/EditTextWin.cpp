#include "designer/workbench/EditTextWin.h"
#include "common/TextUtil.h"
#include "designer/workbench/DialogService.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEditTextForm::TEditTextForm(TPnDialogService &dialogs, QWidget *parent) : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("EditTextForm"));
    setWindowTitle(QStringLiteral("Text"));
    resize(480, 320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MemoText = new QPlainTextEdit(this);
    MemoText->setObjectName(QStringLiteral("MemoText"));
    layout->addWidget(MemoText, 1);

    rect_bottom = new QWidget(this);
    rect_bottom->setObjectName(QStringLiteral("rect_bottom"));
    rect_bottom->setFixedHeight(56);
    auto *bar = new QHBoxLayout(rect_bottom);
    btn_ok = new QPushButton(QStringLiteral("Ok"), rect_bottom);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), rect_bottom);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    bar->addWidget(btn_ok);
    bar->addStretch(1);
    bar->addWidget(btn_cancel);
    layout->addWidget(rect_bottom);

    connect(btn_ok, &QPushButton::clicked, this, &TEditTextForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TEditTextForm::Execute(const QString &text)
{
    MemoText->setPlainText(text);
    return m_dialogs.Execute(*this);
}

void TEditTextForm::btn_okClick()
{
    ResultText = pn::joinCrlf(pn::splitLines(MemoText->toPlainText()));
    accept();
}
