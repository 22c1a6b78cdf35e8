#pragma once
// The question before unsaved changes are lost (Exit, closing the window,
// New, Open, a panel from the library): "Save", "Discard" or "Cancel".
// Shown through the main module's dialog service; the window's close box
// and Escape count as "Cancel". UI thread only.
#include <QDialog>

class QLabel;
class QPushButton;

class TPnSaveChangesForm final : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Cancel, Save, Discard };

    // projectName names the panel in the question.
    TPnSaveChangesForm(const QString &projectName, QWidget *owner = nullptr);

    Choice Answer = Choice::Cancel;

    QLabel *lab_message;
    QPushButton *btn_save;
    QPushButton *btn_discard;
    QPushButton *btn_cancel;
};
