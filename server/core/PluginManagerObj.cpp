/*
 * Loads native plug-ins from the subfolders of one folder and carries events both ways between
 * them and the server. Adding a folder reads its manifest, checks that the library lies inside the
 * folder, loads it, registers the callbacks and calls Ready; a plug-in that fails is unloaded and
 * not listed. Device events go out through relay, which calls the plug-ins with no lock held and
 * counts the calls. Reports come back through plain C callbacks to the one registered manager and
 * its handler. Unloading relies on the two in-flight counts: it first waits for running calls,
 * then destroys the plug-in, then releases the library.
 */
#include "server/core/PluginManagerObj.h"

#include "server/core/Base64Codec.h"
#include "server/core/ServerLog.h"

#include "common/Json.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QDir>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// The table's layout is a binary contract with separately built libraries, so a member moved in
// the header must stop the build. Slot n lies n pointers from the start: with 8-byte pointers
// GetName is at byte 16 and ClientEvent at byte 104.
static_assert(offsetof(PnPluginVtable, GetName) == 2 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, RegisterSetVariable) == 3 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, RegisterSendData) == 4 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, RegisterSendObject) == 5 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, RegisterLog) == 6 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, RegisterSendText) == 7 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, Ready) == 8 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, UiReady) == 9 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, UiExit) == 10 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, ClientStatus) == 12 * sizeof(void *));
static_assert(offsetof(PnPluginVtable, ClientEvent) == 13 * sizeof(void *));

// The callbacks carry no context, so one manager at a time receives them.
// A callback counts itself in while it runs the manager's handler, with no
// lock held, so the manager can wait for it before it goes.
struct PluginCallbackTarget {
    // Guards manager, and also the registered manager's m_onPluginEvent and m_callbacksInFlight.
    std::mutex lock;
    // Signalled after a handler has run; the manager's destructor waits on it for the count to
    // reach zero.
    std::condition_variable done;
    TPluginManager *manager = nullptr;

    static PluginCallbackTarget &get()
    {
        static PluginCallbackTarget target;
        return target;
    }

    // Takes the manager, its handler and the raised count in one locked step, so the destructor
    // either hides the manager first or waits for this call. The handler therefore must not
    // destroy the manager: it would wait for its own count.
    void raise(const QString &clientId, int type, const QString &name, const QString &value)
    {
        TPluginManager *m;
        TPluginEvent handler;
        {
            std::lock_guard guard(lock);
            m = manager;
            if (!m)
                return;
            // A copy, so SetOnPluginEvent can replace the handler while this one runs.
            handler = m->m_onPluginEvent;
            ++m->m_callbacksInFlight;
        }
        try {
            if (handler)
                handler(clientId, type, name, value);
        } catch (const std::exception &e) {
            LogError(QStringLiteral("[PluginEvent] "), e);
        } catch (...) {
        }
        {
            // The count keeps m alive up to this block. Once it is lowered and the lock released
            // the manager may be gone, so m must not be used below; done belongs to the static
            // target and outlives it.
            std::lock_guard guard(lock);
            --m->m_callbacksInFlight;
        }
        done.notify_all();
    }

    // The answer can be out of date as soon as the lock is released. It serves to skip needless
    // work; raise checks again for itself.
    bool hasTarget()
    {
        std::lock_guard guard(lock);
        return manager != nullptr;
    }
};

namespace {

constexpr qint64 kMaxManifestBytes = 1024 * 1024;

// Plug-in text carries no encoding mark, so valid UTF-8 is taken as such and the rest as
// Windows-1252. The bytes C3 A9 are valid and give é; a lone E9 is not valid UTF-8 and gives é
// through the second way. Null gives an empty text.
QString fromPlugin(const char *text)
{
    if (!text)
        return {};
    const QByteArray bytes(text);
    return pn::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : pn::decodeWindows1252(bytes);
}

// For decoded data: the length comes from the string, so a zero byte among the data does not cut
// the byte array short as it would with a char pointer.
QString fromPlugin(const std::string &bytes)
{
    const QByteArray b = QByteArray::fromStdString(bytes);
    return pn::isValidUtf8(b) ? QString::fromUtf8(b) : pn::decodeWindows1252(b);
}

// Fetches one operation and throws when the table or the entry is null, so callers must run it
// inside a try. The number serves the error text alone; the member pointer chooses the entry, and
// the two must be kept in step by hand.
template <class F>
F slot(PnPluginObject *object, F PnPluginVtable::*member, int number)
{
    if (!object->vtable)
        throw std::runtime_error("the plugin object has no table of operations");
    F f = object->vtable->*member;
    if (!f)
        throw std::runtime_error("slot " + std::to_string(number) + " of the plugin object is empty");
    return f;
}

// Every callback swallows its errors: nothing may unwind into plug-in code.
void cbSetVariable(const char *name, const char *value)
{
    // The empty client id marks a report that belongs to no single device.
    try {
        PluginCallbackTarget::get().raise(QString(), EVENT_SET_VARIABLE, fromPlugin(name), fromPlugin(value));
    } catch (...) {
    }
}

// The text travels in the event's value and the name stays empty; cbSendText does it the other way
// round, and the handler has to read the matching field.
void cbSendData(const char *clientId, const char *text)
{
    try {
        PluginCallbackTarget::get().raise(fromPlugin(clientId), EVENT_SEND_COMMAND, QString(), fromPlugin(text));
    } catch (...) {
    }
}

void cbSendObject(const char *clientId, const char *name, const char *data)
{
    try {
        // Without a manager the data would be decoded for nothing.
        if (!PluginCallbackTarget::get().hasTarget())
            return;
        std::string bytes;
        try {
            // Null data counts as empty text. A decoding error is logged here and the object
            // dropped, so the handler does not see half an object.
            bytes = Base64Decode(std::string_view(data ? data : ""), false);
        } catch (const std::exception &e) {
            LogError(QStringLiteral("[PluginSendObject] "), e);
            return;
        }
        PluginCallbackTarget::get().raise(fromPlugin(clientId), EVENT_SEND_OBJECT, fromPlugin(name), fromPlugin(bytes));
    } catch (...) {
    }
}

// Writes straight to the log instead of raising an event, but still asks for a manager, so lines
// that arrive after it has gone are dropped.
void cbLog(const char *text)
{
    try {
        if (PluginCallbackTarget::get().hasTarget())
            PnLog().Info(QStringLiteral("##: ") + fromPlugin(text));
    } catch (...) {
    }
}

void cbSendText(const char *clientId, const char *text)
{
    try {
        PluginCallbackTarget::get().raise(fromPlugin(clientId), EVENT_SEND_TEXT, fromPlugin(text), QString());
    } catch (...) {
    }
}

// Walks every member of a JSON text at any depth, in file order, and hands
// each member's value to onMember; objects and arrays come as empty ones.
// onMember throws to stop; so does a syntax error. Either way the message
// comes back and what was handed over before stays.
class FlatMemberScan final : public nlohmann::json_sax<pn::Json> {
public:
    using OnMember = std::function<void(const std::string &key, const pn::Json &value)>;
    explicit FlatMemberScan(OnMember onMember) : m_onMember(std::move(onMember)) {}

    // Empty when the whole text was read.
    static std::string run(const QByteArray &text, OnMember onMember)
    {
        FlatMemberScan scan(std::move(onMember));
        // The parser's own result can be ignored: both ways of stopping early, a syntax error and
        // a throwing onMember, leave their message in m_error.
        pn::Json::sax_parse(text.constData(), text.constData() + text.size(), &scan);
        return scan.m_error;
    }

    bool null() override { return member(pn::Json()); }
    bool boolean(bool v) override { return member(v); }
    bool number_integer(number_integer_t v) override { return member(v); }
    bool number_unsigned(number_unsigned_t v) override { return member(v); }
    bool number_float(number_float_t v, const string_t &) override { return member(v); }
    bool string(string_t &v) override { return member(v); }
    bool binary(binary_t &) override { return member(pn::Json()); }
    // The container is reported under its own key as an empty object, and the parser then goes on
    // inside it, so inner members follow as members of their own.
    bool start_object(std::size_t) override { return member(pn::Json::object()); }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return member(pn::Json::array()); }
    bool end_array() override { return true; }
    bool key(string_t &k) override
    {
        m_key = k;
        m_hasKey = true;
        return true;
    }
    // Returning false ends the parse; throwing instead would skip the path by which run hands back
    // the message.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        m_error = e.what();
        return false;
    }

private:
    // Hands over the first value after a key and clears the flag, so values without a key, such as
    // the outermost object and array elements, are passed over. In {"a":[1,2],"b":3} the key a
    // gets an empty array, 1 and 2 find the flag cleared, and b gets 3.
    bool member(const pn::Json &value)
    {
        if (!m_hasKey)
            return true;
        m_hasKey = false;
        try {
            m_onMember(m_key, value);
        } catch (const std::exception &e) {
            m_error = e.what();
            return false;
        }
        return true;
    }

    OnMember m_onMember;
    std::string m_key;
    bool m_hasKey = false;
    std::string m_error;
};

QString textMember(const std::string &key, const pn::Json &value)
{
    if (!value.is_string())
        throw std::runtime_error("\"" + key + "\" is not a text");
    return pn::fromStd(value.get<std::string>());
}

// Fractions are refused, even 3.0, as the parser stores them as floating point. The range check is
// needed because the parser keeps large positive numbers unsigned: 9223372036854775808 is one
// above the signed maximum and would otherwise turn negative.
qint64 integerMember(const std::string &key, const pn::Json &value)
{
    if (!value.is_number_integer())
        throw std::runtime_error("\"" + key + "\" is not an integer");
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw std::runtime_error("\"" + key + "\" is out of range");
    return value.get<qint64>();
}

// Names the plug-in's folder after a failure: the log must say which of
// the folders a start could not load.
QString inFolder(const QString &folder)
{
    return QStringLiteral(" (in ") + folder + u')';
}

// The library path of a manifest's "File": refused when it leads out of the
// plug-in's folder, by "..", an absolute path or a link.
pn::Result<QString> libraryPath(const QString &folder, const QString &file)
{
    using R = pn::Result<QString>;
    // Cleaning first folds inner steps, so that a look at the start is enough: "bin/../../x.so"
    // becomes "../x.so" and is refused, while "bin/../x.so" becomes "x.so" and passes.
    const QString cleaned = QDir::cleanPath(file);
    if (QDir::isAbsolutePath(cleaned) || cleaned == QStringLiteral("..") || cleaned.startsWith(QStringLiteral("../")))
        return R::failure(QStringLiteral("Plugin file outside its folder: ") + file);
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath() + QLatin1Char('/') + cleaned);
    const QFileInfo target(path);
    // Links can be resolved only for a file that exists; a missing one passes here and is left to
    // the loader to report.
    if (target.exists()) {
        const QString root = QDir(folder).canonicalPath();
        // The slash after the root matters: without it a link from folder "a" into its neighbour
        // "ab" would match. It also refuses a "File" of ".", which resolves to the root itself.
        if (root.isEmpty() || !target.canonicalFilePath().startsWith(root + QLatin1Char('/')))
            return R::failure(QStringLiteral("Plugin file outside its folder: ") + file);
    }
    return path;
}

} // namespace

// Does the whole load while constructing. The failures handled here do not throw but set Failed,
// which the creator must check before using the item. A folder without a manifest ends at the
// empty File test.
TPluginData::TPluginData(const QString &folder, pn::platform::PluginLibraryLoader &loader)
    : Folder(folder), m_loader(loader)
{
    LoadManifest(QDir(folder).filePath(QStringLiteral("manifest.cfg")));
    if (File.isEmpty()) {
        Failed = true;
        PnLog().Error(QStringLiteral("Manifest missing filename: ") + folder);
        return;
    }
    PnLog().Debug(QStringLiteral("Loading plugin: ") + File);
    const pn::Result<QString> path = libraryPath(folder, File);
    if (!path) {
        Failed = true;
        PnLog().Error(path.error() + inFolder(folder));
        return;
    }
    LoadPlugin(path.value());
}

TPluginData::~TPluginData()
{
    Unload();
}

// Problems are logged without setting Failed. Members read before an error keep their values, so a
// manifest that breaks after "File" can still lead to a loaded plug-in.
void TPluginData::LoadManifest(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return;
    PnLog().Debug(QStringLiteral("Loading manifest: ") + path);
    const pn::Result<QByteArray> bytes = pn::readFileBytes(path, kMaxManifestBytes);
    if (!bytes) {
        PnLog().Error(QStringLiteral("Loading plugin manifest: ") + bytes.error());
        return;
    }
    // The parser takes UTF-8, so the file's text is decoded first and encoded again, whatever
    // encoding it was stored in.
    const QByteArray text = pn::decodeText(bytes.value()).toUtf8();
    // Names match at any depth and a later one overwrites an earlier one:
    // {"Name":"A","x":{"Name":"B"}} leaves "B". Iconfile must be a JSON integer, kept as text: 7
    // becomes "7", while a quoted "7" throws and ends the scan.
    const std::string error = FlatMemberScan::run(text, [this](const std::string &key, const pn::Json &value) {
        if (key == "Version")
            Version = textMember(key, value);
        else if (key == "Author")
            Author = textMember(key, value);
        else if (key == "URL")
            URL = textMember(key, value);
        else if (key == "Description")
            Description = textMember(key, value);
        else if (key == "Name")
            Name = textMember(key, value);
        else if (key == "File")
            File = textMember(key, value);
        else if (key == "Iconfile")
            Iconfile = QString::number(integerMember(key, value));
    });
    if (!error.empty())
        PnLog().Error(QStringLiteral("Loading plugin manifest: ") + QString::fromStdString(error));
}

// Runs in stages, each with its own numbered log text: load the library, create the object,
// register the callbacks, call Ready. This happens before the item joins the manager's list, so
// relayed events cannot reach a plug-in that is still starting.
void TPluginData::LoadPlugin(const QString &path)
{
    auto loaded = m_loader.Load(path);
    if (!loaded) {
        Failed = true;
        PnLog().Error(QStringLiteral("Loading plugin #0: ") + path);
        PnLog().Debug(loaded.error());
        return;
    }
    m_library = std::move(loaded).value();
    try {
        try {
            auto create = reinterpret_cast<PnCreatePluginFn>(m_library->Symbol("CreatePlugin"));
            auto version = reinterpret_cast<PnVersionFn>(m_library->Symbol("Version"));
            // Both exports are checked before either is called, so a library lacking one of them
            // runs neither.
            if (!create)
                throw std::runtime_error("the library does not export CreatePlugin");
            if (!version)
                throw std::runtime_error("the library does not export Version");
            PnLog().Debug(QStringLiteral("Plugin Protocol Version: ") + fromPlugin(version()));
            // Set before the call, so that Unload still calls DestroyPlugin when create throws or
            // returns null.
            m_created = true;
            m_object = create();
            if (m_object)
                PnLog().Debug(QStringLiteral("Plugin Name: ") +
                              fromPlugin(slot(m_object, &PnPluginVtable::GetName, 2)(m_object)));
        } catch (const std::exception &e) {
            Failed = true;
            PnLog().Error(QStringLiteral("Loading plugin #1: ") + QString::fromUtf8(e.what()) + inFolder(Folder));
            return;
        }
        // A null object is not a failure: Failed stays false and the plug-in is listed with its
        // library loaded, but relay passes it over.
        if (!m_object)
            return;
        // The callbacks go in before Ready, so the plug-in can report from inside that call. The
        // first empty slot skips the remaining registrations; Ready is still called, but Failed
        // makes Add unload the plug-in afterwards.
        try {
            slot(m_object, &PnPluginVtable::RegisterSetVariable, 3)(m_object, cbSetVariable);
            slot(m_object, &PnPluginVtable::RegisterSendData, 4)(m_object, cbSendData);
            slot(m_object, &PnPluginVtable::RegisterLog, 6)(m_object, cbLog);
            slot(m_object, &PnPluginVtable::RegisterSendObject, 5)(m_object, cbSendObject);
            slot(m_object, &PnPluginVtable::RegisterSendText, 7)(m_object, cbSendText);
        } catch (const std::exception &e) {
            Failed = true;
            PnLog().Error(QStringLiteral("Init Plugin #2: ") + QString::fromUtf8(e.what()) + inFolder(Folder));
        }
        try {
            slot(m_object, &PnPluginVtable::Ready, 8)(m_object);
        } catch (const std::exception &e) {
            Failed = true;
            PnLog().Error(QStringLiteral("Ready Plugin #3: ") + QString::fromUtf8(e.what()) + inFolder(Folder));
        }
    } catch (const std::exception &e) {
        Failed = true;
        PnLog().Error(QStringLiteral("Loading plugin #4: ") + QString::fromUtf8(e.what()) + inFolder(Folder));
    }
}

// Can be called repeatedly, as the destructor calls it again after the manager did: without a
// library it returns at once. The caller must first make sure that no relayed call is still inside
// the plug-in.
void TPluginData::Unload()
{
    if (!m_library)
        return;
    try {
        // A plug-in never created has nothing to destroy.
        if (m_created)
            if (auto destroy = reinterpret_cast<PnDestroyPluginFn>(m_library->Symbol("DestroyPlugin")))
                destroy();
    } catch (...) {
    }
    // The object's code and table belong to the library, so the pointer is dropped before the
    // library is released; relay skips an item whose pointer is null.
    m_object = nullptr;
    m_created = false;
    m_library.reset();
}

TPluginManager::TPluginManager(const QString &folder, TPluginEvent onPluginEvent,
                               pn::platform::PluginLibraryLoader &loader)
    : m_folder(folder), m_loader(loader)
{
    {
        // Registered before any plug-in is loaded, because a plug-in may call back as early as its
        // creation or Ready. A manager made later takes over the callbacks from this one.
        PluginCallbackTarget &target = PluginCallbackTarget::get();
        std::lock_guard guard(target.lock);
        m_onPluginEvent = std::move(onPluginEvent);
        target.manager = this;
    }
    PnLog().Info(QStringLiteral("Loading Plugins From: ") + folder);
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
    // An empty path would make QDir list the current directory and load plug-ins from there.
    if (m_folder.isEmpty())
        return;
    // Hidden entries are never plug-ins: an unpack works in a hidden folder
    // until the package is out in full.
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // Entries come sorted by name, which sets the order in the list and so the order in which
    // events are relayed. Plain files are listed too; having no manifest inside, they end as a
    // logged failure and take no place.
    for (const QFileInfo &entry : entries) {
        PnLog().Info(QStringLiteral("Add Plugin: ") + entry.filePath());
        Add(entry.filePath());
    }
}

// Stops in a fixed order: take the items out so that new relays find none, wait for started
// relays, unload the plug-ins, then withdraw from the callbacks and wait for running handlers. It
// must not run inside a relayed call, which it would wait for.
TPluginManager::~TPluginManager()
{
    std::vector<std::shared_ptr<TPluginData>> items;
    {
        std::unique_lock lock(m_listLock);
        items.swap(m_items);
        // Waiting releases the list lock, which relay needs to lower its counts.
        m_relaysDone.wait(lock, [&] {
            for (const auto &item : items)
                if (item->m_inFlight > 0)
                    return false;
            return true;
        });
    }
    // Plug-ins may still report while they stop, so the target stays until they are gone.
    for (const auto &item : items)
        item->Unload();
    items.clear();

    PluginCallbackTarget &target = PluginCallbackTarget::get();
    std::unique_lock lock(target.lock);
    // A newer manager may have registered meanwhile and must keep its place. The wait below is
    // still needed then, since callbacks that began earlier hold this manager's pointer.
    if (target.manager == this)
        target.manager = nullptr;
    target.done.wait(lock, [&] { return m_callbacksInFlight == 0; });
}

int TPluginManager::Count() const
{
    std::lock_guard lock(m_listLock);
    return int(m_items.size());
}

// Null for an index outside the list. The shared pointer keeps the item's data alive after an
// unload, but not its library or object.
std::shared_ptr<TPluginData> TPluginManager::ReadItems(int index) const
{
    std::lock_guard lock(m_listLock);
    if (index < 0 || index >= int(m_items.size()))
        return nullptr;
    return m_items[std::size_t(index)];
}

int TPluginManager::IndexOfFolder(const QString &folder) const
{
    // Both sides are made absolute and cleaned, so "plugins/a/" and "plugins/./a" compare equal.
    // Links are not resolved. The index holds until the list next changes.
    const QString wanted = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    std::lock_guard lock(m_listLock);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (QDir::cleanPath(QFileInfo(m_items[i]->Folder).absoluteFilePath()) == wanted)
            return int(i);
    return -1;
}

std::shared_ptr<TPluginData> TPluginManager::Add(const QString &folder)
{
    try {
        // Made without the list lock, because loading runs plug-in code that may take long or call
        // back into the server.
        auto item = std::make_shared<TPluginData>(folder, m_loader);
        if (item->Failed) {
            item->Unload();
            return nullptr;
        }
        // Held across both steps, so two adds at once cannot read the same size and take the same
        // index.
        std::lock_guard lock(m_listLock);
        item->ListIndex = int(m_items.size());
        m_items.push_back(item);
        return item;
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("PluginManager ADD: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// Takes the item out first so that no new relay picks it up, waits for the calls already counted,
// then unloads without the lock. Later items move down one place. Calling it from within a relayed
// call to the same plug-in would wait without end.
void TPluginManager::UnloadPlugin(int index)
{
    try {
        std::shared_ptr<TPluginData> item;
        {
            std::unique_lock lock(m_listLock);
            if (index < 0 || index >= int(m_items.size()))
                return;
            item = m_items[std::size_t(index)];
            m_items.erase(m_items.begin() + index);
            m_relaysDone.wait(lock, [&] { return item->m_inFlight == 0; });
        }
        item->Unload();
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("PluginManager UnloadPlugin: ") + QString::fromUtf8(e.what()));
    }
}

// A callback that has already copied the old handler may still run it after this returns, so what
// the old handler uses must stay valid a little longer.
void TPluginManager::SetOnPluginEvent(TPluginEvent handler)
{
    PluginCallbackTarget &target = PluginCallbackTarget::get();
    std::lock_guard guard(target.lock);
    m_onPluginEvent = std::move(handler);
}

// Raises an event from the server's side with the same handler the plug-ins reach. Unlike a
// callback it is not counted and its errors reach the caller, who must keep the manager alive
// meanwhile.
void TPluginManager::RaisePluginEvent(const QString &ClientID, int gEventType, const QString &gName,
                                      const QString &gValue)
{
    TPluginEvent handler;
    {
        PluginCallbackTarget &target = PluginCallbackTarget::get();
        std::lock_guard guard(target.lock);
        handler = m_onPluginEvent;
    }
    if (handler)
        handler(ClientID, gEventType, gName, gValue);
}

// Calls the plug-ins one after another on the caller's thread, without the lock, so a plug-in may
// call back and a slow one does not block the list. An error is logged and the next plug-in still
// gets its call.
template <class Call>
void TPluginManager::relay(const QString &errorText, bool errorIsInfo, Call call)
{
    std::vector<std::shared_ptr<TPluginData>> snapshot;
    {
        std::lock_guard lock(m_listLock);
        snapshot.reserve(m_items.size());
        for (const auto &item : m_items) {
            if (!item->m_object)
                continue;
            // Raised for the whole snapshot before the first call. An unload of the third plug-in
            // therefore also waits while the first and second are being called.
            ++item->m_inFlight;
            snapshot.push_back(item);
        }
    }
    for (const auto &item : snapshot) {
        try {
            call(item->m_object);
        } catch (const std::exception &e) {
            const QString line = errorText + QString::fromUtf8(e.what());
            errorIsInfo ? PnLog().Info(line) : PnLog().Error(line);
        }
        {
            std::lock_guard lock(m_listLock);
            --item->m_inFlight;
        }
        m_relaysDone.notify_all();
    }
}

void TPluginManager::ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                                 const QString &param2, const QString &data)
{
    // These byte arrays own the text behind the pointers handed out. They live until relay
    // returns, so a plug-in that wants the text later must copy it.
    const QByteArray id = clientId.toUtf8(), n = name.toUtf8(), p1 = param1.toUtf8(), p2 = param2.toUtf8(),
                     d = data.toUtf8();
    // Failures of this event are logged as Info, where the other relays log an Error.
    relay(QStringLiteral("Plugin Event: "), true, [&](PnPluginObject *o) {
        slot(o, &PnPluginVtable::ClientEvent, 13)(o, id.constData(), code, n.constData(), p1.constData(),
                                                  p2.constData(), d.constData());
    });
}

void TPluginManager::UiReady(const QString &clientId, const QString &ui, int a, int b, int c)
{
    const QByteArray id = clientId.toUtf8(), u = ui.toUtf8();
    relay(QStringLiteral("PluginManager UiReady: "), false, [&](PnPluginObject *o) {
        slot(o, &PnPluginVtable::UiReady, 9)(o, id.constData(), u.constData(), a, b, c);
    });
}

void TPluginManager::UiExit(const QString &clientId, const QString &ui)
{
    const QByteArray id = clientId.toUtf8(), u = ui.toUtf8();
    relay(QStringLiteral("PluginManager UiExit: "), false, [&](PnPluginObject *o) {
        slot(o, &PnPluginVtable::UiExit, 10)(o, id.constData(), u.constData());
    });
}

void TPluginManager::ClientStatus(const QString &clientId, const QString &name, const QString &status, int code)
{
    const QByteArray id = clientId.toUtf8(), n = name.toUtf8(), s = status.toUtf8();
    relay(QStringLiteral("PluginManager ClientStatus: "), false, [&](PnPluginObject *o) {
        slot(o, &PnPluginVtable::ClientStatus, 12)(o, id.constData(), n.constData(), s.constData(), code);
    });
}

// Picks name and size out of the JSON and passes them on as a client event together with the whole
// text: {"NAME":"pad","WIDTH":320,"HEIGHT":200} gives "pad", "320" and "200". Missing members
// leave an empty name and "0".
void TPluginManager::ObjectData(const QString &clientId, const QString &json)
{
    try {
        QString name;
        qint64 width = 0, height = 0;
        const std::string error =
            FlatMemberScan::run(json.toUtf8(), [&](const std::string &key, const pn::Json &value) {
                if (key == "NAME")
                    name = textMember(key, value);
                else if (key == "WIDTH")
                    width = integerMember(key, value);
                else if (key == "HEIGHT")
                    height = integerMember(key, value);
            });
        // A syntax error or a member of the wrong type stops the event here, so plug-ins do not
        // get partly read values.
        if (!error.empty())
            throw std::runtime_error(error);
        ClientEvent(clientId, PN_CLIENT_OBJECT_DATA, name, QString::number(width), QString::number(height), json);
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("#461 PluginManager ObjectData: ") + QString::fromUtf8(e.what()));
    }
}
