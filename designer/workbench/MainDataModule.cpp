/*
 * Holds the settings as raw text lines and runs the designer's start-up and exit around them. The
 * typed reads and writes all go through ReadString and WriteString, so the rules for names and
 * empty values sit in those two. The constructor makes the store first, then SetupFolders fills it
 * and sets the folder paths, and LoadVariableNames reads from one of those paths, so that order
 * must stay. The destructor writes the store back. The remaining dialog methods build a form on
 * the stack, run it and copy its result out before it goes.
 */
#include "designer/workbench/MainDataModule.h"
#include "common/DataFolder.h"
#include "common/LogFile.h"
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"
#include "designer/workbench/ColorSelectWin.h"
#include "designer/workbench/EditGradientWin.h"
#include "designer/workbench/EditTextWin.h"
#include "designer/workbench/ObjActionsSetupWin.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <exception>

// ---------------------------------------------------------------- TPnSettings

pn::Status TPnSettings::LoadFromFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    // The limit is 4 * 1024 * 1024 = 4,194,304 bytes.
    auto bytes = pn::readFileBytes(path, 4 * 1024 * 1024);
    if (!bytes)
        return pn::Status::failure(bytes.error());
    // Read from the raw bytes, before decoding, because SaveToFile needs it to write the same kind
    // of file. A failed read has returned by now, so the flag and the lines change together or not
    // at all.
    m_bom = pn::hasUtf8Bom(bytes.value());
    Items = pn::splitLines(pn::decodeText(bytes.value()));
    return {};
}

pn::Status TPnSettings::SaveToFile(const QString &path) const
{
    QString text;
    // The last line gets its line end too; an empty list gives an empty text.
    for (const QString &line : Items)
        text += line + QStringLiteral("\r\n");
    return pn::writeTextFile(path, text, m_bom ? pn::Bom::With : pn::Bom::Without);
}

int TPnSettings::indexOfName(const QString &name) const
{
    // Names are compared without trimming: "size =8" has the name "size " and is not found as
    // "size".
    for (int i = 0; i < Items.size(); ++i) {
        const qsizetype eq = Items[i].indexOf(u'=');
        if (eq >= 0 && QStringView(Items[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TPnSettings::ReadString(const QString &name, const QString &defaultValue) const
{
    // A line such as "=x" has an empty name and would match; an empty name is turned away before
    // the search.
    if (name.isEmpty())
        return defaultValue;
    const int i = indexOfName(name);
    if (i < 0)
        return defaultValue;
    // Cut at the first "=", so "a=b=c" gives "b=c" for "a". A line "a=" counts as not set and
    // gives the default.
    const QString value = Items[i].mid(Items[i].indexOf(u'=') + 1);
    return value.isEmpty() ? defaultValue : value;
}

int TPnSettings::ReadInteger(const QString &name, int defaultValue) const
{
    // The default goes in as text and comes back parsed, so a missing or empty value ends at the
    // default; value_or covers text that is not a number.
    return pn::parseInt32(ReadString(name, QString::number(defaultValue)), pn::HexPrefix::Accepted)
        .value_or(defaultValue);
}

float TPnSettings::ReadFloat(const QString &name, float defaultValue) const
{
    const auto value = pn::parseDecimal(ReadString(name, pn::formatNumber(defaultValue)));
    return value ? float(*value) : defaultValue;
}

bool TPnSettings::ReadBool(const QString &name) const
{
    // A missing name reads as an empty string and so as false; "True" is false too, because the
    // value, unlike the name, is compared with letter case.
    return ReadString(name, QString()) == QLatin1String("true");
}

pn::Argb TPnSettings::ReadColor(const QString &name, pn::Argb defaultValue) const
{
    const QString text = ReadString(name, pn::colorToText(defaultValue));
    return pn::colorFromText(text).value_or(defaultValue);
}

void TPnSettings::WriteString(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return;
    const int i = indexOfName(name);
    if (i < 0) {
        Items.append(name + u'=' + value);
    } else if (value.isEmpty()) {
        // Only the first match goes. If the file holds the name twice, the second line now becomes
        // the one that is read.
        Items.removeAt(i);
    } else {
        // The part up to "=" is kept as the file spells it: writing "true" to "Debug" turns
        // "debug=false" into "debug=true".
        Items[i] = Items[i].left(Items[i].indexOf(u'=') + 1) + value;
    }
}

void TPnSettings::WriteInteger(const QString &name, int value)
{
    WriteString(name, QString::number(value));
}

void TPnSettings::WriteFloat(const QString &name, float value)
{
    WriteString(name, pn::formatNumber(value));
}

void TPnSettings::WriteBool(const QString &name, bool value)
{
    // These must stay the words ReadBool compares with.
    WriteString(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void TPnSettings::WriteColor(const QString &name, pn::Argb value)
{
    WriteString(name, pn::colorToText(value));
}

// ---------------------------------------------------------------- TMainModule

TMainModule::TMainModule(TPnDialogService &dialogs, const QString &appDir)
    : m_dialogs(dialogs), m_notifierScope(dialogs)
{
    try {
        Settings = std::make_unique<TPnSettings>();
        SetupFolders(appDir);
        LoadVariableNames();
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        PnLog().Error(QStringLiteral("[MainModule] ") + text);
        m_dialogs.ShowMessage(nullptr, text);
    } catch (...) {
        m_dialogs.ShowMessage(nullptr, QString());
    }
    // Other code uses Settings without a null test, so a store is made here if the first attempt
    // threw.
    if (!Settings)
        Settings = std::make_unique<TPnSettings>();
}

TMainModule::~TMainModule()
{
    // Without a data folder SettingsPath would name a file in the current directory.
    if (DataFolder.isEmpty() || !Settings)
        return;
    try {
        if (pn::Status s = SaveSettings(); !s)
            PnLog().Error(QStringLiteral("[Save editor.cfg] ") + s.error());
    } catch (...) {
        // A destructor must not throw; nothing more can be done at exit.
    }
}

QString TMainModule::SettingsPath() const
{
    return QDir(DataFolder).filePath(QStringLiteral("editor.cfg"));
}

pn::Status TMainModule::SaveSettings() const
{
    if (!m_settingsLoadError.isEmpty())
        return pn::Status::failure(QStringLiteral("editor.cfg is left as it was, because it could not be read at start: ")
                                   + m_settingsLoadError);
    return Settings->SaveToFile(SettingsPath());
}

void TMainModule::SetupFolders(const QString &appDir)
{
    // Cleared so that a repeated call judges the file it loads itself; once set below, it makes
    // SaveSettings refuse until then.
    m_settingsLoadError.clear();
    DataFolder = pn::chooseDataFolder(appDir);
    if (pn::Status s = pn::ensureFolder(DataFolder); !s) {
        PnLog().Error(s.error());
        m_dialogs.ShowMessage(nullptr, s.error());
    }
    const QString cfg = SettingsPath();
    if (QFileInfo(cfg).isFile()) {
        if (pn::Status s = Settings->LoadFromFile(cfg); !s) {
            m_settingsLoadError = s.error();
            PnLog().Error(QStringLiteral("[Load editor.cfg] ") + s.error());
            m_dialogs.ShowMessage(nullptr, s.error());
        }
    } else {
        // Written only when there is no file. A file that lacks these names is left so, and
        // readers pass their own defaults.
        Settings->WriteInteger(QStringLiteral("editor_box_size"), kDefaultBoxSize);
        Settings->WriteColor(QStringLiteral("editor_select_color"), kDefaultSelectColor);
    }
    PnLog().setFileName(QDir(DataFolder).filePath(QStringLiteral("editor_log.txt")));
    // Comes after loading, since the switch is read from the store.
    PnLog().setDebugEnabled(Settings->ReadBool(QStringLiteral("debug")));
    UiFolder = QDir(DataFolder).filePath(QStringLiteral("ui"));
    VariablesFolder = QDir(DataFolder).filePath(QStringLiteral("variables"));
}

void TMainModule::LoadVariableNames()
{
    VariableNames.clear();
    QDir folder(VariablesFolder);
    // The empty path needs its own test, because an empty QDir means the current directory, which
    // exists.
    if (VariablesFolder.isEmpty() || !folder.exists())
        return;
    // Unsorted: the names follow the order in which the file system lists the files. Folders
    // called "*.dat" are listed as well and dropped in the loop.
    const QStringList entries =
        folder.entryList({QStringLiteral("*.dat")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDir::Unsorted);
    for (const QString &entry : entries) {
        const QString path = folder.filePath(entry);
        if (!QFileInfo(path).isFile())
            continue;
        auto text = pn::readTextFile(path);
        if (!text) {
            // Like any failure of the start-up step: shown, and the rest skipped.
            PnLog().Error(QStringLiteral("[Variables] ") + text.error());
            m_dialogs.ShowMessage(nullptr, text.error());
            // Names from the files read before this one stay in the list.
            return;
        }
        VariableNames << pn::splitLines(text.value());
    }
}

QString TMainModule::BitmapToBase64(const QImage &bitmap)
{
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0)
        return {};
    QByteArray png;
    // The picture is encoded in memory; the buffer writes straight into png.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    bitmap.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

QString TMainModule::EditText(const QString &text, QWidget *parent)
{
    TEditTextForm form(*this, parent);
    return form.Execute(text) ? form.ResultText : text;
}

pn::Argb TMainModule::SelectColor(pn::Argb color, QWidget *parent)
{
    TColorSelectForm form(m_dialogs, parent);
    return form.Execute(color) ? form.SelectedColor : color;
}

void TMainModule::EditGradient(PnGradient &gradient, QWidget *parent)
{
    TEditGradientForm form(m_dialogs, parent);
    // The answer is not needed, since the form works on the caller's gradient itself.
    form.Execute(gradient);
}

std::optional<QString> TMainModule::PickVariable(QWidget *parent)
{
    TVariablesForm form(*this, parent);
    if (!form.Execute(QString()) || form.VariableName.isEmpty())
        return std::nullopt;
    return form.VariableName;
}

std::optional<QString> TMainModule::EditActionScript(const QString &text, QWidget *parent)
{
    TObjActionsSetupForm form(m_dialogs, parent);
    // Nothing, rather than an empty string, lets the caller tell a cancelled dialog from a script
    // that was emptied and confirmed.
    if (!form.Execute(text))
        return std::nullopt;
    return form.ActionText;
}
