#pragma once
// The UI library: uimanager.cfg in the data folder, one JSON object whose
// members are the panels offered to devices, keyed by the panel file's name
// in the "ui" folder beside it. PnServer's library window, its answer to a
// device's library request and PnDesigner all read and write the file
// through this unit, so they agree on its path, its decoding and its bytes.
//
// The file on disk: UTF-8 with a byte-order mark, compact JSON, members in
// list order (a replaced entry moves to the end). It is replaced atomically
// because connection threads read it while a window may be writing it.
#include "common/Json.h"
#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pn {

inline constexpr const char *kUiLibraryFileName = "uimanager.cfg";
inline constexpr const char *kUiFolderName = "ui";

QString uiLibraryPath(const QString &dataFolder);
QString uiFolderPath(const QString &dataFolder);

struct UiLibraryRead {
    enum class State {
        Loaded,     // library holds the file's object
        Missing,    // no file; library is the empty object
        Unreadable, // the file could not be read or is not JSON
        NotObject,  // JSON, but not an object
    };
    State state = State::Missing;
    Json library = Json::object();
    QString error; // why, for Unreadable and NotObject
    bool ok() const { return state == State::Loaded || state == State::Missing; }
};

// Reads the library the way it is served: text decoded as the data folder's
// text files are (byte-order mark skipped), then parsed.
UiLibraryRead readUiLibrary(const QString &path);

// The exact bytes of the file: EF BB BF and the compact object.
QByteArray uiLibraryBytes(const Json &library);
// Replaces the file atomically. Anything but an object is refused and the
// file left as it was.
Status writeUiLibrary(const QString &path, const Json &library);

// The values the library takes from a panel file. Width and height are
// decimal text; a key the file lacks stays empty.
struct TPnPanelHeader {
    QString Version;
    QString Name;
    QString Width;
    QString Height;
    QString Author;
    QString Url;
    QString Description;
    QString Icon;
};

struct PanelHeaderRead {
    TPnPanelHeader header; // what was read before any error
    QString error;         // empty when the scan went through
    bool ok() const { return error.isEmpty(); }
};

// Scans a panel file flatly from the start: a property name at any depth
// that is one of the header keys takes the next token as its value (a
// later one wins), and the scan stops at the first array, where a project
// file's "objects" begin. "width"/"height" must be integers; the others are
// taken as text.
PanelHeaderRead scanPanelHeader(const QByteArray &utf8);
PanelHeaderRead readPanelHeader(const QString &path);

// An entry with its ten keys in file order, every value a string. Callers
// that store numbers (PnDesigner writes width and height as numbers) assign
// them afterwards; assignment keeps the key's place.
Json uiLibraryEntry(const TPnPanelHeader &header, const QString &fileName);

// Removes a member of that key when present and appends the entry, so a
// replaced entry moves to the end. Fails when the library is not an object.
Status putUiLibraryEntry(Json &library, const QString &key, Json entry);
// True when a member of that key was removed.
bool removeUiLibraryEntry(Json &library, const QString &key);

// An entry value as text: strings as they are, numbers as decimal text,
// booleans as "true"/"false". Nothing for a missing key or any other type,
// so the server's strings and the designer's numbers read alike.
std::optional<QString> uiEntryText(const Json &entry, const char *key);

} // namespace pn
