#pragma once
// "Add Listener": picks the kind number of TPnListenerManager::AddNew.
#include <QDialog>

class QComboBox;
class QPushButton;

class TSelectListenerForm final : public QDialog {
    Q_OBJECT
public:
    explicit TSelectListenerForm(QWidget *parent = nullptr);

    // True when the dialog closed with "Add".
    bool Execute();
    // The chosen item's index when "Add" was pressed, -1 with none chosen.
    int SelectedKind() const { return m_selectedKind; }

    QComboBox *cb_Listeners = nullptr;
    QPushButton *btn_ok = nullptr;
    QPushButton *btn_cancel = nullptr;

private:
    int m_selectedKind = -1;
};
