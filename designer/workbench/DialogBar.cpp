/*
 * Builds the message label and the button bars that dialogs share, and stops Return from pressing
 * push buttons. Every widget is created with a parent, so Qt deletes it together with that parent.
 */
#include "designer/workbench/DialogBar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QLabel *QuestionMessage(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("lab_message"));
    label->setWordWrap(true);
    // With Qt's automatic detection a text containing tags could be rendered as rich text; this
    // shows it literally.
    label->setTextFormat(Qt::PlainText);
    label->setMargin(20);
    return label;
}

QWidget *QuestionBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("rect_bottom"));
    bar->setFixedHeight(57);
    // The constructor installs the layout on the bar, so callers get it from bar->layout().
    new QHBoxLayout(bar);
    return bar;
}

QWidget *OkCancelBar(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel, QPushButton **middle,
                     const QString &middleCaption)
{
    auto *bar = new QWidget(dialog);
    bar->setObjectName(QStringLiteral("rect_bottom"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    ok = new QPushButton(QStringLiteral("Ok"), bar);
    ok->setObjectName(QStringLiteral("btn_ok"));
    row->addWidget(ok);
    if (middle) {
        *middle = new QPushButton(middleCaption, bar);
        row->addWidget(*middle);
    }
    row->addStretch(1);
    cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    row->addWidget(cancel);
    return bar;
}

void ReturnPressesNoButton(QDialog *dialog)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        // Push buttons inside a QDialog start out as auto-default, so clearing the default flag
        // alone would still let Return press one.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}
