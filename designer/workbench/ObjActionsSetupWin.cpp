/*
 * Edits a script text in a memo and hands it back through Ok. Execute fills the memo and lets the
 * dialog service run the form; while it is open, the keyword list and the colour button write into
 * that same memo, the first at its end and the second at the caret. Ok copies the memo into
 * ActionText before closing, while Cancel leaves ActionText as it was, so it is worth reading only
 * after Execute returned true.
 */
#include "designer/workbench/ObjActionsSetupWin.h"
#include "designer/workbench/DialogBar.h"
#include "common/ColorText.h"
#include "common/TextUtil.h"
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/DialogService.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Four overlapping dots, the usual sign for "pick a colour".
QIcon paletteIcon()
{
    QPixmap pixmap(40, 40);
    // A new QPixmap starts with undefined pixels; without this fill the ground around the dots
    // could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor colors[4] = {QColor(0xF4, 0x43, 0x36), QColor(0x4C, 0xAF, 0x50), QColor(0x21, 0x96, 0xF3),
                              QColor(0xFF, 0xEB, 0x3B)};
    // Each dot has radius 9 and neighbours stand 14 apart, so they overlap by 4 pixels; the group
    // spans 4 to 36, which leaves a margin of 4 on every side of the 40-pixel square.
    const QPointF centres[4] = {{13, 13}, {27, 13}, {13, 27}, {27, 27}};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(colors[i]);
        p.drawEllipse(centres[i], 9, 9);
    }
    return QIcon(pixmap);
}

} // namespace

TObjActionsSetupForm::TObjActionsSetupForm(TPnDialogService &dialogs, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ObjActionsSetupForm"));
    setWindowTitle(QStringLiteral("Actions"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(1033, 544);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QHBoxLayout;
    layout->addLayout(body, 1);

    mActions = new QPlainTextEdit(this);
    mActions->setObjectName(QStringLiteral("mActions"));
    QFont font = mActions->font();
    font.setPointSize(16);
    mActions->setFont(font);
    body->addWidget(mActions, 1);

    Layout_Right = new QWidget(this);
    Layout_Right->setObjectName(QStringLiteral("Layout_Right"));
    Layout_Right->setFixedWidth(220);
    auto *right = new QVBoxLayout(Layout_Right);
    ListBox_Actions = new QListWidget(Layout_Right);
    ListBox_Actions->setObjectName(QStringLiteral("ListBox_Actions"));
    ListBox_Actions->addItems({QStringLiteral("UI"), QStringLiteral("PLAY"), QStringLiteral("WEB"),
                               QStringLiteral("RUN"), QStringLiteral("VOLUME"), QStringLiteral("VOLUME_UP"),
                               QStringLiteral("VOLUME_DOWN"), QStringLiteral("MUTE"), QStringLiteral("MUTE_MIC")});
    right->addWidget(ListBox_Actions, 1);
    Layout_Tools = new QWidget(Layout_Right);
    Layout_Tools->setObjectName(QStringLiteral("Layout_Tools"));
    auto *tools = new QHBoxLayout(Layout_Tools);
    tools->setContentsMargins(0, 0, 0, 0);
    btn_color = new QToolButton(Layout_Tools);
    btn_color->setObjectName(QStringLiteral("btn_color"));
    btn_color->setFixedSize(56, 56);
    btn_color->setIcon(paletteIcon());
    btn_color->setIconSize(QSize(40, 40));
    btn_color->setAutoRaise(true);
    // No fill until the pointer is over it.
    btn_color->setStyleSheet(QStringLiteral("QToolButton#btn_color { background: transparent; border: none; }"
                                            "QToolButton#btn_color:hover { background: #3C5D77; }"));
    tools->addWidget(btn_color);
    tools->addStretch(1);
    right->addWidget(Layout_Tools);
    body->addWidget(Layout_Right);

    // The call also sets btn_ok and btn_cancel, so it has to come before the connects that use
    // them.
    rect_bottom = OkCancelBar(this, btn_ok, btn_cancel);
    layout->addWidget(rect_bottom);

    connect(ListBox_Actions, &QListWidget::itemDoubleClicked, this, &TObjActionsSetupForm::ListBox_ActionsDblClick);
    connect(btn_color, &QToolButton::clicked, this, &TObjActionsSetupForm::btn_colorClick);
    connect(btn_ok, &QPushButton::clicked, this, &TObjActionsSetupForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TObjActionsSetupForm::Execute(const QString &actionText)
{
    mActions->setPlainText(actionText);
    return m_dialogs.Execute(*this);
}

void TObjActionsSetupForm::ListBox_ActionsDblClick(QListWidgetItem *item)
{
    if (!item)
        return;
    // A new last line holding the word alone; a text that already ends with
    // a line break gets no empty line before it.
    QString text = mActions->toPlainText();
    // With "PLAY" in the memo, a double-click on WEB gives "PLAY", a line break and "WEB"; an
    // empty memo gets just "WEB".
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    text += item->text();
    mActions->setPlainText(text);
    // setPlainText puts the caret back at the start; moving it to the end scrolls the new line
    // into view and lets typing, or a colour, follow the word.
    mActions->moveCursor(QTextCursor::End);
}

void TObjActionsSetupForm::btn_colorClick()
{
    TColorSelectForm picker(m_dialogs, this);
    if (!picker.Execute(0xFFFF0000))
        return;
    // The click and the picker took the focus from the memo; giving it back lets the user type on
    // after the colour.
    mActions->setFocus();
    QTextCursor cursor = mActions->textCursor();
    // insertText would replace selected text. Dropping the selection first keeps that text and
    // inserts at the caret's end of it.
    cursor.clearSelection();
    cursor.insertText(pn::colorToText(picker.SelectedColor));
    // textCursor returned a copy, so the memo's own caret and selection change only when the copy
    // is set back.
    mActions->setTextCursor(cursor);
}

void TObjActionsSetupForm::btn_okClick()
{
    // The memo separates lines with a bare line feed, so "a\nb" becomes "a\r\nb" here. This must
    // precede accept, which ends the dialog's run.
    ActionText = pn::joinCrlf(pn::splitLines(mActions->toPlainText()));
    accept();
}
