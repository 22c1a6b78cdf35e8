#pragma once
// The common base of every listener kind's edit form: name, description and
// "Enabled" on top, the kind's own fields below them, and a bottom bar with
// "Save" and "Close".
//
// Save first asks the kind to check every one of its fields; only when all
// of them convert is anything written back, so a bad number never leaves
// the listener half changed. Saving neither restarts nor saves the listener.
//
// A kind adds one form class: derive from TPnListenerEditFormFor<Kind>,
// add controls in the constructor with the add… helpers, and implement
// LoadFields / CheckFields / WriteFields.
#include "server/listeners/PnListenerBaseObj.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class TPnHoverLabel;

class TPnListenerEditFormBase : public QDialog {
    Q_OBJECT
public:
    // saveHover: whether "Save" turns aqua under the pointer as "Close" does.
    TPnListenerEditFormBase(const QString &caption, QWidget *parent = nullptr, bool saveHover = true);

    // Fills the controls from the listener, shows the form modally; true
    // when Save closed it. The listener must outlive the call.
    bool Execute(TPnListenerBase &listener);
    // Fills the controls without showing the form (Execute's first step).
    void LoadFromListener(TPnListenerBase &listener);

    // Shows the reason a Save was refused; the default opens a message box.
    std::function<void(const QString &)> OnSaveError;
    // Shows what a done Save could not keep (a new secret that can't be
    // stored sealed), at every such Save; the default opens a message box.
    std::function<void(const QString &)> OnSaveWarning;

    void btn_saveClick();
    void lab_closeClick();

    QLineEdit *e_name = nullptr;
    QLineEdit *e_description = nullptr;
    QCheckBox *cb_enabled = nullptr;
    QWidget *PanelBar = nullptr;
    TPnHoverLabel *btn_save = nullptr;
    TPnHoverLabel *lab_close = nullptr;

    // The message of a whole number that does not convert.
    static QString notAnInteger(const QString &text);
    // A whole number from a digits-only box, or an error text.
    static std::optional<int> readInteger(const QLineEdit *edit, QString &error);

protected:
    QLineEdit *addEdit(const QString &label, const QString &objectName);
    QLineEdit *addNumberEdit(const QString &label, const QString &objectName); // digits only
    QLineEdit *addSecretEdit(const QString &label, const QString &objectName); // characters masked
    QCheckBox *addCheckBox(const QString &caption, const QString &objectName);
    QPlainTextEdit *addMemo(const QString &label, const QString &objectName);
    QComboBox *addComboBox(const QString &label, const QString &objectName, const QStringList &items);
    // Places a control of the kind's own under a caption label.
    void addRow(const QString &label, QWidget *control);

    virtual void LoadFields(TPnListenerBase &listener) = 0;
    // Returns why a field can't be written (empty when every field converts).
    virtual QString CheckFields() const { return {}; }
    virtual void WriteFields(TPnListenerBase &listener) = 0;

    void showEvent(QShowEvent *event) override;

private:
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    bool m_sized = false;
    QVBoxLayout *m_fields = nullptr;
    TPnListenerBase *m_listener = nullptr;
    // The masked boxes and what they held when the listener was loaded.
    QList<QPair<QLineEdit *, QString>> m_secrets;
};

// Binds a form to its listener kind, so the kind's hooks take the kind.
template <class Kind>
class TPnListenerEditFormFor : public TPnListenerEditFormBase {
public:
    using TPnListenerEditFormBase::TPnListenerEditFormBase;

protected:
    virtual void Load(Kind &listener) = 0;
    virtual void Write(Kind &listener) = 0;

private:
    void LoadFields(TPnListenerBase &listener) final
    {
        if (auto *k = dynamic_cast<Kind *>(&listener))
            Load(*k);
    }
    void WriteFields(TPnListenerBase &listener) final
    {
        if (auto *k = dynamic_cast<Kind *>(&listener))
            Write(*k);
    }
};
