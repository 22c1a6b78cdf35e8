#pragma once
// "Variabel": asks for the name of the variable a controller input sets.
#include <QDialog>

class QLineEdit;
class TPnHoverLabel;

class TVariabelInputForm : public QDialog {
    Q_OBJECT
public:
    explicit TVariabelInputForm(QWidget *parent = nullptr);

    // Shows the dialog modally; true when it was left with "Ok", and then
    // the name is in VariableName.
    bool Execute();

    QString VariableName;

    QLineEdit *e_input = nullptr;
    TPnHoverLabel *lab_key = nullptr;   // "Ok"
    TPnHoverLabel *lab_close = nullptr; // "Cancel"
};
