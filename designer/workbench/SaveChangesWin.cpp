#include "designer/workbench/SaveChangesWin.h"
#include "designer/workbench/DialogBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TPnSaveChangesForm::TPnSaveChangesForm(const QString &projectName, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SaveChangesForm"));
    setWindowTitle(QStringLiteral("Unsaved Changes"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lab_message = new QLabel(QStringLiteral("\"") + projectName
                                 + QStringLiteral("\" has changes that are not saved. Save them first?"),
                             this);
    lab_message->setObjectName(QStringLiteral("lab_message"));
    lab_message->setWordWrap(true);
    lab_message->setTextFormat(Qt::PlainText);
    lab_message->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(lab_message, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("rect_bottom"));
    bar->setFixedHeight(57);
    auto *row = new QHBoxLayout(bar);
    const auto button = [bar](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, bar);
        b->setObjectName(name);
        return b;
    };
    btn_save = button(QStringLiteral("btn_save"), QStringLiteral("Save"));
    btn_discard = button(QStringLiteral("btn_discard"), QStringLiteral("Discard"));
    btn_cancel = button(QStringLiteral("btn_cancel"), QStringLiteral("Cancel"));
    row->addWidget(btn_save);
    row->addWidget(btn_discard);
    row->addStretch(1);
    row->addWidget(btn_cancel);
    layout->addWidget(bar);
    // A stray Return must not throw the changes away.
    ReturnPressesNoButton(this);

    connect(btn_save, &QPushButton::clicked, this, [this] {
        Answer = Choice::Save;
        accept();
    });
    connect(btn_discard, &QPushButton::clicked, this, [this] {
        Answer = Choice::Discard;
        accept();
    });
    connect(btn_cancel, &QPushButton::clicked, this, [this] {
        Answer = Choice::Cancel;
        reject();
    });
}
