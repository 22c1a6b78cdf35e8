#pragma once
// The frame every property panel shares. A panel edits one object of one
// kind: it builds its rows once (FormCreate), binds to the selected object
// (AttachObject), moves its Container into the main window's scroll box,
// fills the controls (LoadFromObject) and writes all of them back at every
// change (WriteToObject), then tells the main window through
// OnObjectChange. Loading guards against the change signals the panel's own
// filling raises.
//
// Rows are made with TPnPanelRows: each row creates one named control and
// registers the pair that loads it from the object and writes it back, so
// a kind's panel is a list of rows and nothing else.
#include "common/ColorText.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TMainModule;
class TPnColorBox;
class TPnCustomObject;

class TPnPanelRows {
public:
    // Rows go into container, top to bottom; every control's change calls
    // changed.
    TPnPanelRows(QWidget *container, std::function<void()> changed);

    // Sub-property rows are indented while this is on.
    bool Indent = false;

    QLabel *Section(const QString &caption);
    QLineEdit *Text(const QString &caption, const QString &name, std::function<QString()> load,
                    std::function<void(const QString &)> write);
    // A number box of whole numbers within [min, max].
    QSpinBox *Integer(const QString &caption, const QString &name, int min, int max, std::function<int()> load,
                      std::function<void(int)> write);
    QDoubleSpinBox *Float(const QString &caption, const QString &name, double min, double max,
                          std::function<double()> load, std::function<void(double)> write);
    // load gives the entry index, -1 for none; write is called only while an
    // entry is chosen, so a value the combo doesn't list is kept.
    QComboBox *Choice(const QString &caption, const QString &name, const QStringList &entries,
                      std::function<int()> load, std::function<void(int)> write);
    QCheckBox *Check(const QString &caption, const QString &name, std::function<bool()> load,
                     std::function<void(bool)> write);
    TPnColorBox *Color(const QString &caption, const QString &name, std::function<pn::Argb()> load,
                       std::function<void(pn::Argb)> write);
    // A push button on the row of the last control (or a row of its own
    // when caption is not empty); it runs click and writes nothing itself.
    QPushButton *Button(const QString &text, const QString &name, std::function<void()> click,
                        const QString &caption = QString());

    void LoadAll() const;
    void WriteAll() const;

private:
    QWidget *addRow(const QString &caption, QWidget *control);
    void bind(std::function<void()> load, std::function<void()> write);

    QWidget *m_container;
    std::function<void()> m_changed;
    QWidget *m_lastRow = nullptr;
    struct Binding {
        std::function<void()> load;
        std::function<void()> write;
    };
    std::vector<Binding> m_bindings;
};

class TPnSettingsForm {
public:
    TPnSettingsForm(TMainModule &module, QString kindClassName);
    // Frees Container and its rows, wherever they are shown.
    virtual ~TPnSettingsForm();
    TPnSettingsForm(const TPnSettingsForm &) = delete;
    TPnSettingsForm &operator=(const TPnSettingsForm &) = delete;

    // Builds the rows; the factory calls it once after construction.
    void FormCreate();
    // Binds to the object and shows the rows in host, unless the object is
    // of another kind: the panel then stays unbound, Loading stays set and
    // it never writes.
    void AttachObject(TPnCustomObject *object, QScrollArea *host);
    virtual void LoadFromObject();
    virtual void UpdateEditButtons() {}
    virtual void WriteToObject();
    // The one change handler of every control.
    void e_nameChange();

    const QString &KindClassName() const { return m_kind; }
    // A control of the panel by its name, or null.
    template <class W>
    W *Control(const QString &name) const
    {
        return Container ? Container->findChild<W *>(name) : nullptr;
    }

    bool Loading = false;
    TPnCustomObject *EditedObject = nullptr; // not owned
    std::function<void(QObject *sender)> OnObjectChange;
    QPointer<QWidget> Container;

protected:
    // Adds the kind's rows; the common geometry rows come from GeometryRows.
    virtual void BuildRows(TPnPanelRows &rows) = 0;
    // Name, Top, Left, Height, Width, Align and the "Align Margins" rows.
    void GeometryRows(TPnPanelRows &rows);
    template <class Kind>
    Kind *Edited() const
    {
        return static_cast<Kind *>(EditedObject);
    }

    TMainModule &Module;
    std::unique_ptr<TPnPanelRows> Rows;

private:
    QString m_kind;
};
