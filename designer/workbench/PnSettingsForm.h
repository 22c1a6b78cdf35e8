#pragma once
// The frame every property panel shares. A panel edits one object of one
// kind: it builds its rows once (FormCreate), binds to the selected object
// (AttachObject), moves its Container into the main window's scroll box,
// fills the controls (LoadFromObject) and, at every change, writes back the
// controls whose value differs from what the last fill showed
// (WriteToObject), then tells the main window through OnObjectChange. A
// value the user did not touch is never written, so one the controls
// can't show exactly (out of a box's range, finer than its decimals) stays
// as it is stored. Loading guards against the change signals the panel's
// own filling raises.
//
// Rows are made with TPnPanelRows: each row creates one named control and
// registers the pair that loads it from the object and writes it back, so
// a kind's panel is a list of rows and nothing else. The groups that recur
// on many panels (geometry, frame, fill, font, key, picture) are built by
// the form's *Rows functions, which take the control names and captions
// as arguments; an empty name leaves that row out.
//
// A panel may be freed by what its own change callback does (the main
// window rebuilding its tree or selecting anew). Every signal of a control
// therefore runs under a scope that notices this: the handler stops at the
// first step after the panel is gone, and the controls are then freed only
// once the event that is being handled has finished.
#include "common/ColorText.h"
#include "designer/model/PnGraphics.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TMainModule;
class TPnColorBox;
class TPnCustomObject;
class TPnKeyField;
class TPnKeys;

// Shared by a panel and every handler running for it: alive turns false
// when the panel is freed, busy counts the handlers on the stack.
struct TPnPanelLife {
    bool alive = true;
    int busy = 0;
};

class TPnPanelRows {
public:
    // Rows go into container, top to bottom; every control's change calls
    // changed. With a life, every signal runs under it (see above).
    TPnPanelRows(QWidget *container, std::function<void()> changed, std::shared_ptr<TPnPanelLife> life = {});

    // fn wrapped so that it runs only while the panel lives, counted as busy.
    std::function<void()> Guarded(std::function<void()> fn) const;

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

    // A row of caption and any control; the caller connects the control
    // (through Changed or Guarded) and binds its load and write. state
    // gives what the control shows now: write runs only when it differs
    // from what it showed after the last load.
    QWidget *Row(const QString &caption, QWidget *control);
    void Bind(std::function<void()> load, std::function<void()> write, std::function<QVariant()> state);
    // The change handler, guarded, for controls made outside the rows.
    std::function<void()> Changed() const { return Guarded(m_changed); }
    // The caption label of the last row, for panels that name it.
    QLabel *LastCaption() const { return m_lastCaption; }

    void LoadAll();
    // Writes the rows the user changed since the last load or write; true
    // when any did.
    bool WriteAll();
    // A row shows a value it has not written yet.
    bool HasPendingEdits() const;

private:
    QWidget *addRow(const QString &caption, QWidget *control);
    void bind(std::function<void()> load, std::function<void()> write, std::function<QVariant()> state);

    QWidget *m_container;
    std::function<void()> m_changed;
    std::shared_ptr<TPnPanelLife> m_life;
    QWidget *m_lastRow = nullptr;
    QLabel *m_lastCaption = nullptr;
    struct Binding {
        std::function<void()> load;
        std::function<void()> write;
        std::function<QVariant()> state;
        QVariant shown; // state after the last load or write
    };
    std::vector<Binding> m_bindings;
};

// Control names and captions of the recurring row groups. The defaults are
// the names most panels use; an empty name leaves that row out.
struct TPnFrameRowNames {
    QString Section = QStringLiteral("Frame");
    QString CornerRadius = QStringLiteral("e_corner_r"); // needs the corner field
    QString Color = QStringLiteral("cb_stroke_color");
    QString ColorButton = QStringLiteral("btn_frame_ccolor");
    QString Thickness = QStringLiteral("e_thickness");
    QString Kind = QStringLiteral("cb_stroke_kind");     // "None", "Solid", "Image"
    QString KindButton = QStringLiteral("btn_frame_kind"); // loads the stroke's picture
    QString Dash = QStringLiteral("cb_dash");
    int Max = 10000;
    bool ColorMenu = true;                                // "Copy Color" / "Paste Color" on the colour box
};

struct TPnFillRowNames {
    QString Section = QStringLiteral("Fill");
    QString Color = QStringLiteral("cb_fill_color");
    QString ColorButton = QStringLiteral("btn_fill_color");
    QString Kind = QStringLiteral("cb_fill_kind");         // "None", "Solid", "Image", "Gradient"
    QString KindButton = QStringLiteral("btn_fill_kind");  // edits the gradient or loads the picture
    // The colour is also written into the gradient's first point.
    bool ColorIntoGradient = false;
    bool ColorMenu = true;
};

// Text, size, colour, alignment and style of one text look. The style
// boxes are "Bold", "Italic", "Strike Out", "Underline".
struct TPnFontRowNames {
    QString Section;                                      // empty: no section bar
    QString Text;                                         // needs Fields.Text
    QString TextButton;                                   // "..." of the text dialog, also on double-click
    QString Size = QStringLiteral("e_text_size");
    QString Color = QStringLiteral("cb_color_box");
    QString ColorButton = QStringLiteral("btn_text_color");
    QString VertAlign;                                    // "Center", "Leading", "Trailing"
    QString HorzAlign;
    QString Bold = QStringLiteral("cb_bold");
    QString Italic = QStringLiteral("cb_italic");
    QString StrikeOut = QStringLiteral("cb_strike_out");
    QString Underline = QStringLiteral("cb_underline");
    double MaxSize = 10000;
    bool ColorMenu = true;
};

// The fields a font group edits; only those whose rows exist are used.
struct TPnFontRowFields {
    std::function<PnFont &()> Font;
    std::function<pn::Argb &()> Color;
    std::function<QString &()> Text;
    std::function<TPnTextAlign &()> VertAlign;
    std::function<TPnTextAlign &()> HorzAlign;
};

// A picture section: an "Add" button loading a file through the "Image"
// dialog and an optional "Clear" button emptying the picture.
struct TPnPictureRowNames {
    QString Section;
    QString AddCaption = QStringLiteral("Add Image");
    QString Add;
    QString ClearCaption = QStringLiteral("Clear");
    QString Clear;                                        // empty: no clear button
    bool ClearFirst = false;                              // "Clear" left of "Add"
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
    // Enables the "..." buttons of the kind combos by what they show.
    virtual void UpdateEditButtons();
    // Writes the rows the user changed and tells OnObjectChange when the
    // object changed: a row wrote, or the caller changed it beside the rows
    // (a picture, a page, a dialog's result).
    virtual void WriteToObject(bool changedBesideRows = false);
    // The one change handler of every control.
    void e_nameChange();
    // Takes what the user typed into the focused box but has not confirmed
    // (no Return, no Tab) as if it had been confirmed: a command about to
    // save, run or leave must not lose it.
    void CommitEdits();
    // A text or number field shows text the user typed that differs from
    // what it showed after the last load or write.
    bool HasTypedEdits() const;

    const QString &KindClassName() const { return m_kind; }
    // A control of the panel by its name, or null.
    template <class W>
    W *Control(const QString &name) const
    {
        return Container ? Container->findChild<W *>(name) : nullptr;
    }

    // The "Copy Color" / "Paste Color" handlers on the colour box the menu
    // was opened for.
    void MenuItemCopyClick();
    void MenuItemPasteClick();
    // Opens PopupMenuColor for a colour box, as its context menu does.
    void ShowColorMenu(TPnColorBox *box);

    bool Loading = false;
    TPnCustomObject *EditedObject = nullptr; // not owned
    std::function<void(QObject *sender)> OnObjectChange;
    // A key was typed into a field, or a field's edit ended: whether
    // HasTypedEdits holds may have changed.
    std::function<void()> OnTyping;
    QPointer<QWidget> Container;
    QMenu *PopupMenuColor = nullptr; // in Container; only on panels with a colour box that has the menu

    static constexpr const char *kImageFilter = "PNG|*.png|JPG|*.jpg|All|*.*";

protected:
    // Adds the kind's rows; the common geometry rows come from GeometryRows.
    virtual void BuildRows(TPnPanelRows &rows) = 0;
    // Name, Top, Left, Height, Width, Align and the "Align Margins" rows.
    // Top and Left take negative positions; Align shows no entry for All.
    void GeometryRows(TPnPanelRows &rows);
    void FrameRows(TPnPanelRows &rows, const TPnFrameRowNames &names, std::function<PnStroke &()> stroke,
                   std::function<int &()> cornerRadius = {});
    void FillRows(TPnPanelRows &rows, const TPnFillRowNames &names, std::function<PnFill &()> fill);
    void FontRows(TPnPanelRows &rows, const TPnFontRowNames &names, const TPnFontRowFields &fields);
    // A colour box with its "..." colour dialog button (no button when
    // buttonName is empty) and, unless colorMenu is off, PopupMenuColor as
    // its context menu.
    TPnColorBox *ColorRow(TPnPanelRows &rows, const QString &caption, const QString &name,
                          const QString &buttonName, std::function<pn::Argb &()> color, bool colorMenu = true);
    // A text field whose "..." (and double-click) opens the text dialog.
    QLineEdit *TextEditRow(TPnPanelRows &rows, const QString &caption, const QString &name,
                           const QString &buttonName, std::function<QString &()> text);
    // A key field captured from the keyboard into keys, with its "Clear"
    // button; the key text is written into the field.
    TPnKeyField *KeyRow(TPnPanelRows &rows, const QString &caption, const QString &name, const QString &clearName,
                        TPnKeys &keys, std::function<QString &()> key);
    void PictureRows(TPnPanelRows &rows, const TPnPictureRowNames &names, std::function<PnPicture &()> picture);

    // The "Image" open dialog into picture; true when it took a new one.
    // A file that is no readable picture is reported; it and Cancel leave
    // the picture as it was.
    bool LoadPicture(PnPicture &picture);
    // The colour dialog on the box's colour; the box takes the result.
    void PickColor(TPnColorBox *box);
    // Kind-specific write steps after the rows, before OnObjectChange.
    virtual void AfterWrite() {}
    // An accessor of a field of the edited object, for the row groups:
    // Field(&TPnLabelObject::Fill).
    template <class Kind, class T>
    std::function<T &()> Field(T Kind::*member)
    {
        return [this, member]() -> T & { return Edited<Kind>()->*member; };
    }
    template <class Kind>
    Kind *Edited() const
    {
        return static_cast<Kind *>(EditedObject);
    }
    // The edited object as its file holds it, to tell whether a dialog
    // that edits it in place changed anything.
    QByteArray ObjectSnapshot() const;
    // A handler keeps a copy before a step that may free the panel (the
    // change callback) and checks alive after it.
    std::shared_ptr<TPnPanelLife> Life() const { return m_life; }

    TMainModule &Module;
    std::unique_ptr<TPnPanelRows> Rows;

private:
    // Makes PopupMenuColor the box's context menu; the menu is made with
    // the first box that has it.
    void attachColorMenu(TPnPanelRows &rows, TPnColorBox *box);

    // The texts the fields show after the last load or write.
    void noteShownTexts();

    QString m_kind;
    std::shared_ptr<TPnPanelLife> m_life = std::make_shared<TPnPanelLife>();
    struct FieldText {
        QPointer<QLineEdit> edit; // a text field, or a number box's editor
        QString shown;
        bool typed = false;       // the user typed into it since then
    };
    std::vector<FieldText> m_fieldTexts;
    // "..." buttons and the rule that enables them.
    std::vector<std::pair<QPointer<QWidget>, std::function<bool()>>> m_editButtons;
    QPointer<TPnColorBox> m_menuBox;
};
