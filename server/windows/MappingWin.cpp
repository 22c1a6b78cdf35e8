/*
 * Asks for one line of text in a modal dialog of fixed size. The constructor creates the widgets
 * and hands them to the shared layout; "Ok" copies the text out before it accepts, so Execute only
 * reports how the dialog ended.
 */
#include "server/windows/MappingWin.h"

#include "server/windows/MappingLook.h"
#include "server/windows/PnHoverLabel.h"

#include <QLineEdit>

TVariabelInputForm::TVariabelInputForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Variabel"));
    setObjectName(QStringLiteral("VariabelInputForm"));
    setFixedSize(852, 96);

    e_input = new QLineEdit(this);
    e_input->setObjectName(QStringLiteral("e_input"));
    lab_key = new TPnHoverLabel(QStringLiteral("Ok"), true, this);
    lab_key->setObjectName(QStringLiteral("lab_key"));
    lab_close = new TPnHoverLabel(QStringLiteral("Cancel"), true, this);
    lab_close->setObjectName(QStringLiteral("lab_close"));
    pn::mappinglook::inputLayout(this, e_input, lab_key, lab_close);
    e_input->setFocus();

    connect(lab_key, &TPnHoverLabel::clicked, this, [this] {
        // Taken as typed, even when empty; "Cancel" leaves VariableName as it was.
        VariableName = e_input->text();
        accept();
    });
    connect(lab_close, &TPnHoverLabel::clicked, this, &QDialog::reject);
}

bool TVariabelInputForm::Execute()
{
    return exec() == QDialog::Accepted;
}
