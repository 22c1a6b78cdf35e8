#pragma once
// The designer's data module and its settings store.
//
// TPnSettings holds editor.cfg as name=value lines: names match without
// letter case, the first matching line wins, lines without "=" are kept but
// never match, new names go to the end, and an empty value deletes a line.
//
// TMainModule lives for the whole run: it finds the data folder, loads
// editor.cfg (saved again when the module is freed), points the log at
// editor_log.txt and reads the variable names PnServer publishes. Every
// dialog and message box of the designer goes through the dialog service
// it is given (not owned), the model's message boxes included while the
// module lives. UI thread only.
#include "common/ColorText.h"
#include "common/Result.h"
#include "designer/workbench/DialogService.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct PnGradient;
class QWidget;

class QWidget;

class TPnSettings {
public:
    QStringList Items;

    // A missing file leaves the list as it is. A file that cannot be read
    // fails and leaves it as well.
    pn::Status LoadFromFile(const QString &path);
    // CRLF after each line; with a byte-order mark when the loaded file had
    // one. Atomic: a failed save leaves the old file whole.
    pn::Status SaveToFile(const QString &path) const;

    QString ReadString(const QString &name, const QString &defaultValue) const;
    int ReadInteger(const QString &name, int defaultValue) const;
    float ReadFloat(const QString &name, float defaultValue) const;
    // True only for the exact value "true".
    bool ReadBool(const QString &name) const;
    pn::Argb ReadColor(const QString &name, pn::Argb defaultValue) const;

    void WriteString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, int value);
    void WriteFloat(const QString &name, float value);
    void WriteBool(const QString &name, bool value);
    void WriteColor(const QString &name, pn::Argb value);

    bool HasByteOrderMark() const { return m_bom; }

private:
    int indexOfName(const QString &name) const;
    bool m_bom = false;
};

inline constexpr pn::Argb kDefaultSelectColor = 0xFF26BAF4;
inline constexpr int kDefaultBoxSize = 8;

class TMainModule {
public:
    // appDir is the program's folder (a "Data" folder there wins). Never
    // throws: failures are logged and shown, and start-up goes on.
    TMainModule(TPnDialogService &dialogs, const QString &appDir);
    // Saves editor.cfg (SaveSettings); a failure is logged.
    ~TMainModule();
    TMainModule(const TMainModule &) = delete;
    TMainModule &operator=(const TMainModule &) = delete;

    void SetupFolders(const QString &appDir);
    void LoadVariableNames();
    QString SettingsPath() const;
    // Writes the store to editor.cfg, unless the file was there at start but
    // could not be read (too large, unreadable): replacing it would lose
    // every line the store never got, so that is refused.
    pn::Status SaveSettings() const;

    // Base64 of the picture as PNG; empty for an empty picture.
    static QString BitmapToBase64(const QImage &bitmap);
    // The text dialog: the edited text on OK, the given text otherwise.
    QString EditText(const QString &text, QWidget *parent = nullptr);
    // The colour dialog: the chosen colour on OK, the given colour otherwise.
    pn::Argb SelectColor(pn::Argb color, QWidget *parent = nullptr);
    // The gradient dialog; it edits the gradient in place while it is open,
    // so a cancelled dialog keeps the changes made meanwhile.
    void EditGradient(PnGradient &gradient, QWidget *parent = nullptr);
    // The variable picker over VariableNames: the picked name, or nothing
    // when cancelled or when nothing was picked.
    std::optional<QString> PickVariable(QWidget *parent = nullptr);
    // The action-script dialog of the button panels: the edited text on
    // OK, nothing when cancelled.
    std::optional<QString> EditActionScript(const QString &text, QWidget *parent = nullptr);

    TPnDialogService &Dialogs() const { return m_dialogs; }

    std::unique_ptr<TPnSettings> Settings;
    QStringList VariableNames;
    QString DataFolder;
    QString UiFolder;
    QString VariablesFolder;

private:
    TPnDialogService &m_dialogs;
    TPnDialogNotifierScope m_notifierScope;
    QString m_settingsLoadError; // why editor.cfg could not be read at start; empty when it could
};
