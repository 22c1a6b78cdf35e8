/*
 * Builds the question with its three buttons and turns the click into an answer. Each button
 * writes Answer first and then closes the dialog, Save and Discard through accept(), Cancel
 * through reject(). The caller must therefore read Answer, since an accepted dialog can mean
 * either of two choices. Closing it in another way leaves Answer at its initial Cancel.
 */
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
    lab_message = QuestionMessage(
        QStringLiteral("\"") + projectName + QStringLiteral("\" has changes that are not saved. Save them first?"), this);
    layout->addWidget(lab_message, 1);

    QWidget *bar = QuestionBar(this);
    // The cast is unchecked: it relies on QuestionBar() giving the bar a QHBoxLayout, and another
    // layout there would make the calls below undefined.
    auto *row = static_cast<QHBoxLayout *>(bar->layout());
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
