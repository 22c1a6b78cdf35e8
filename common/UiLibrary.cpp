/*
 * Keeps the UI library, a JSON object of panel entries, and extracts the header fields an entry is
 * made from. A library is read into a state plus either its tree or an error, edited in memory by
 * key, and written back whole. Panel files take another route: their text is fed to an
 * event-driven parser that collects header values and gives up at the first array, so no tree of
 * the panel is built. The collected header then becomes an entry through uiLibraryEntry().
 */
#include "common/UiLibrary.h"

#include "common/NumberText.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace pn {

QString uiLibraryPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QString::fromLatin1(kUiLibraryFileName));
}

QString uiFolderPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QString::fromLatin1(kUiFolderName));
}

UiLibraryRead readUiLibrary(const QString &path)
{
    UiLibraryRead read;
    // A missing file is no error: the state keeps its initial value and the error text stays
    // untouched, unlike for a file that exists but can't be read.
    if (!QFileInfo(path).exists())
        return read;
    auto text = readTextFile(path);
    if (!text) {
        read.state = UiLibraryRead::State::Unreadable;
        read.error = text.error();
        return read;
    }
    auto parsed = parseJson(text.value());
    if (!parsed) {
        read.state = UiLibraryRead::State::Unreadable;
        read.error = parsed.error();
        return read;
    }
    if (!parsed->is_object()) {
        read.state = UiLibraryRead::State::NotObject;
        read.error = QStringLiteral("the UI library is not a JSON object");
        return read;
    }
    read.state = UiLibraryRead::State::Loaded;
    read.library = std::move(parsed).value();
    return read;
}

QByteArray uiLibraryBytes(const Json &library)
{
    // The mark goes in front of the JSON text; readTextFile() strips it again on the way back.
    return QByteArray("\xEF\xBB\xBF", 3) + writeJson(library, JsonLayout::Compact);
}

Status writeUiLibrary(const QString &path, const Json &library)
{
    // Refused before the file is touched, so a wrong value can't replace a good library.
    if (!library.is_object())
        return Status::failure(QStringLiteral("the UI library is not a JSON object"));
    return writeFileBytes(path, uiLibraryBytes(library));
}

namespace {

// The header keys in the order of the entry object.
enum HeaderKey { KeyVersion, KeyName, KeyWidth, KeyHeight, KeyAuthor, KeyUrl, KeyDescription, KeyIcon, KeyNone };

// Lets the scanner store a value by key without a branch per field. KeyNone would fall into the
// default and hit Icon, so callers rule it out first.
QString &field(TPnPanelHeader &h, HeaderKey k)
{
    switch (k) {
    case KeyVersion: return h.Version;
    case KeyName: return h.Name;
    case KeyWidth: return h.Width;
    case KeyHeight: return h.Height;
    case KeyAuthor: return h.Author;
    case KeyUrl: return h.Url;
    case KeyDescription: return h.Description;
    default: return h.Icon;
    }
}

// Receives parser events and files each value under the key seen just before it, held in
// m_pending. Storing a value resets m_pending to KeyNone, and values met in that state are
// skipped. Returning false from a handler stops the parse.
class HeaderScanner : public nlohmann::json_sax<Json> {
public:
    TPnPanelHeader header;
    QString error;
    bool stoppedAtArray = false;

    // A null clears a text field, but for width or height it is an error, as text() accepts no
    // dimension.
    bool null() override { return text(QString()); }
    bool boolean(bool v) override { return text(v ? QStringLiteral("true") : QStringLiteral("false")); }
    bool number_integer(number_integer_t v) override { return integer(v, QString::number(v)); }
    bool number_unsigned(number_unsigned_t v) override
    {
        // A value too big for the signed type is pinned to its maximum, which still fails the int
        // range check for a dimension. A text field gets the original digits through the second
        // argument.
        const bool fits = v <= number_unsigned_t(std::numeric_limits<number_integer_t>::max());
        return integer(fits ? number_integer_t(v) : std::numeric_limits<number_integer_t>::max(), QString::number(v));
    }
    bool number_float(number_float_t v, const string_t &) override
    {
        // A whole-numbered float is accepted as a dimension: 640.0 passes as 640, while 640.5 goes
        // on to text() and is refused. The 9.2e18 limit lies just under 2^63, so the cast stays
        // within range.
        if (isDimension() && std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18)
            return integer(number_integer_t(v), formatNumber(v));
        return text(formatNumber(v));
    }
    bool string(string_t &v) override { return text(fromStd(v)); }
    bool binary(binary_t &) override { return wrongType("binary"); }
    bool start_object(std::size_t) override
    {
        // The outermost object arrives with no key pending and passes; an object as the value of a
        // header key is an error.
        if (m_pending != KeyNone)
            return wrongType("an object");
        return true;
    }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override
    {
        // Ends the scan on purpose. The flag lets scanPanelHeader() tell this stop from a failure,
        // and header keys after the array are not seen.
        stoppedAtArray = true;
        return false;
    }
    bool end_array() override { return true; }
    bool key(string_t &name) override
    {
        static const char *const names[] = {"version", "name", "width", "height", "author", "url", "description", "icon"};
        // Reset before the search, so an unknown key leaves KeyNone and its value is ignored.
        m_pending = KeyNone;
        // The position in names is cast to HeaderKey, so the list must keep the order of the enum;
        // so must the one in wrongType().
        for (int i = 0; i < KeyNone; ++i)
            if (name == names[i])
                m_pending = HeaderKey(i);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex) override
    {
        error = QString::fromUtf8(ex.what());
        return false;
    }

private:
    bool isDimension() const { return m_pending == KeyWidth || m_pending == KeyHeight; }

    bool text(const QString &value)
    {
        if (m_pending == KeyNone)
            return true;
        if (isDimension())
            return wrongType("not an integer");
        // A key that appears twice keeps its last value.
        field(header, m_pending) = value;
        m_pending = KeyNone;
        return true;
    }
    bool integer(number_integer_t value, const QString &asText)
    {
        if (m_pending == KeyNone)
            return true;
        if (!isDimension())
            return text(asText);
        // 2147483647 is accepted and 2147483648 refused, though both fit the parser's wider type.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return wrongType("out of the integer range");
        field(header, m_pending) = QString::number(value);
        m_pending = KeyNone;
        return true;
    }
    bool wrongType(const char *what)
    {
        // The type of a value under an unknown key does not matter, so the scan goes on.
        if (m_pending == KeyNone)
            return true;
        static const char *const names[] = {"version", "name", "width", "height", "author", "url", "description", "icon"};
        error = QStringLiteral("value of \"%1\" is %2").arg(QLatin1String(names[m_pending]), QLatin1String(what));
        return false;
    }

    HeaderKey m_pending = KeyNone;
};

} // namespace

PanelHeaderRead scanPanelHeader(const QByteArray &utf8)
{
    const char *b = utf8.constData();
    const char *e = b + utf8.size();
    if (hasUtf8Bom(utf8))
        b += 3;
    HeaderScanner scanner;
    try {
        Json::sax_parse(b, e, &scanner);
    } catch (const std::exception &ex) {
        // A message already set by the scanner is more specific and is kept over the exception's
        // text.
        if (scanner.error.isEmpty())
            scanner.error = QString::fromUtf8(ex.what());
    }
    PanelHeaderRead read;
    // Fields gathered before an error are handed over too, so a caller must look at read.error to
    // know whether the header is whole.
    read.header = scanner.header;
    if (!scanner.stoppedAtArray)
        read.error = scanner.error;
    return read;
}

PanelHeaderRead readPanelHeader(const QString &path)
{
    auto text = readTextFile(path);
    if (!text) {
        PanelHeaderRead read;
        read.error = text.error();
        return read;
    }
    // Decoding and encoding again gives the scanner UTF-8 even when the file was UTF-16 or
    // Windows-1252.
    return scanPanelHeader(text->toUtf8());
}

Json uiLibraryEntry(const TPnPanelHeader &header, const QString &fileName)
{
    Json entry = Json::object();
    entry["version"] = toJson(header.Version);
    entry["name"] = toJson(header.Name);
    entry["width"] = toJson(header.Width);
    entry["height"] = toJson(header.Height);
    // Written as the text "false", not as a JSON boolean.
    entry["hidden"] = "false";
    entry["filename"] = toJson(fileName);
    entry["author"] = toJson(header.Author);
    entry["url"] = toJson(header.Url);
    entry["description"] = toJson(header.Description);
    entry["icon"] = toJson(header.Icon);
    return entry;
}

Status putUiLibraryEntry(Json &library, const QString &key, Json entry)
{
    if (!library.is_object())
        return Status::failure(QStringLiteral("the UI library is not a JSON object"));
    const std::string k = toStd(key);
    // Erasing first makes the next line insert a new member instead of assigning to the old one;
    // in an object that keeps insertion order, a replaced entry thus moves to the end.
    library.erase(k);
    library[k] = std::move(entry);
    return {};
}

bool removeUiLibraryEntry(Json &library, const QString &key)
{
    return library.is_object() && library.erase(toStd(key)) > 0;
}

// Gives a scalar of any type as text. A missing key, null, an array or an object gives nullopt,
// which stays distinct from an empty string.
std::optional<QString> uiEntryText(const Json &entry, const char *key)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto it = entry.find(key);
    if (it == entry.end())
        return std::nullopt;
    const Json &v = *it;
    if (v.is_string())
        return jsonString(v);
    // is_number_integer() is true for unsigned values too; these are read as quint64 so that
    // numbers above the signed maximum keep their digits.
    if (v.is_number_integer())
        return v.is_number_unsigned() ? QString::number(v.get<quint64>()) : QString::number(v.get<qint64>());
    if (v.is_number_float())
        return formatNumber(v.get<double>());
    if (v.is_boolean())
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

} // namespace pn
