/*
 * Asks which kind of listener to add and keeps the answer as the item's index. Execute runs the
 * dialog; when it returns true, SelectedKind gives the index taken at the press of "Add".
 */
#include "server/windows/SelectListenerWin.h"
#include "server/windows/ServerLook.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TSelectListenerForm::TSelectListenerForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add Listener"));
    setObjectName(QStringLiteral("SelectListenerForm"));
    pn::look::paintArea(this, QColor(0x4B, 0x4B, 0x4B), pn::serverlook::kText);
    resize(442, 198);

    auto *layout = new QVBoxLayout(this);
    cb_Listeners = new QComboBox(this);
    cb_Listeners->setObjectName(QStringLiteral("cb_Listeners"));
    cb_Listeners->setEditable(false);
    // The index of each item is the kind number AddNew takes.
    cb_Listeners->addItems({QStringLiteral("System"), QStringLiteral("Audio"), QStringLiteral("Open Hardware Monitor"),
                            QStringLiteral("TCP Server"), QStringLiteral("RSS"), QStringLiteral("OpenWeatherApi"),
                            QStringLiteral("Gallery"), QStringLiteral("Database")});
    // Starts with nothing chosen, so "Add" pressed straight away gives -1 and a caller has to
    // expect that value.
    cb_Listeners->setCurrentIndex(-1);
    layout->addWidget(cb_Listeners);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_ok = new QPushButton(QStringLiteral("Add"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    connect(btn_ok, &QPushButton::clicked, this, [this] {
        // Stored before accept ends the dialog, and only here, so browsing the list and then
        // cancelling leaves the kind as it was. Picking "RSS", the fifth item, gives 4.
        m_selectedKind = cb_Listeners->currentIndex();
        accept();
    });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TSelectListenerForm::Execute()
{
    return exec() == QDialog::Accepted;
}
