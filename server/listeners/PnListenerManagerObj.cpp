/*
 * Owns the listeners, loads and saves their list as JSON, and passes client events to those that
 * run. Loading builds each known kind through its registered factory and keeps other elements as
 * foreign JSON, tied to the listener they followed, so that saving can put them back in place.
 * After a failed load m_loadFailed stops SaveToFile from writing, and a baseline of the list tells
 * whether edits are being lost. Events go to a snapshot of shared pointers taken under m_listLock,
 * so listeners are called without that lock and one deleted meanwhile stays alive.
 */
#include "server/listeners/PnListenerManagerObj.h"
#include "common/ThreadHandOff.h"
#include "common/LogFile.h"
#include "server/core/PnProtocol.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <map>
#include <stdexcept>

namespace {

struct KindRegistry {
    std::mutex lock;
    std::map<QString, TPnListenerManager::Factory> factories;
};

// A function-local static is built at its first use, so registering a kind doesn't depend on the
// order in which source files are initialised.
KindRegistry &registry()
{
    static KindRegistry r;
    return r;
}

// The factory registered for a class name; empty when there is none.
TPnListenerManager::Factory registeredFactory(const QString &className)
{
    auto &r = registry();
    std::lock_guard lock(r.lock);
    auto it = r.factories.find(className);
    return it != r.factories.end() ? it->second : TPnListenerManager::Factory();
}

// Stands in for a kind this program was built without: its settings are
// kept as they were read and written back unchanged, so nothing in
// listeners.cfg is lost. It never starts.
class TPnListenerKept final : public TPnListenerBase {
public:
    TPnListenerKept(TPnListenerMessenger *m, QString className, pn::Json settings)
        : TPnListenerBase(m), m_className(std::move(className)), m_settings(std::move(settings))
    {
        TPnListenerBase::LoadFromJSON(m_settings);
    }
    QString ClassName() const override { return m_className; }
    pn::Json SaveToJSON() const override
    {
        // The enabled flag alone is taken from the live listener, so switching it on or off
        // survives a save; the other keys stay as they were read.
        pn::Json settings = m_settings;
        settings["enabled"] = Enabled();
        return Element(std::move(settings));
    }
    // setRunning is not called here, so a start doesn't make runningSnapshot pick this one up for
    // events.
    void Start() override
    {
        PnLog().Info(QStringLiteral("Listener kind not available: ") + m_className);
    }

private:
    QString m_className;
    pn::Json m_settings;
};

} // namespace

// A key in the file counts as a listener only if it is listed here; an element without such a key
// is kept as foreign, even if a factory was registered for it.
const QStringList &TPnListenerManager::ClassNames()
{
    static const QStringList names = {
        QStringLiteral("TPnListenerSystem"),     QStringLiteral("TPnListenerAudio"),
        QStringLiteral("TPnListenerOpenHW"),     QStringLiteral("TPnListenerUDPServer"),
        QStringLiteral("TPnListenerRSS"),        QStringLiteral("TPnListenerTCPServer"),
        QStringLiteral("TPnListenerWeatherApi"), QStringLiteral("TPnListenerGallery"),
        QStringLiteral("TPnListenerDatabase"),
    };
    return names;
}

// AddNew's number is an index into this list, whose order differs from ClassNames: kind 3 is
// TPnListenerTCPServer, which has index 5 there. TPnListenerUDPServer is absent, so it can come
// from a file but not from AddNew.
const QStringList &TPnListenerManager::KindNumbers()
{
    static const QStringList kinds = {
        QStringLiteral("TPnListenerSystem"),     QStringLiteral("TPnListenerAudio"),
        QStringLiteral("TPnListenerOpenHW"),     QStringLiteral("TPnListenerTCPServer"),
        QStringLiteral("TPnListenerRSS"),        QStringLiteral("TPnListenerWeatherApi"),
        QStringLiteral("TPnListenerGallery"),    QStringLiteral("TPnListenerDatabase"),
    };
    return kinds;
}

// Has to run before the list is loaded: a kind without a factory at that moment is loaded as
// TPnListenerKept and stays so. A second registration of a name replaces the first.
void TPnListenerManager::RegisterKind(const QString &className, Factory factory)
{
    auto &r = registry();
    std::lock_guard lock(r.lock);
    r.factories[className] = std::move(factory);
}

TPnListenerManager::TPnListenerManager()
{
    m_messenger.OnListenerEvent = [this](const QString &clientId, const QString &listener, int type,
                                         const QString &name, const QString &value) {
        relay(clientId, listener, type, name, value);
    };
}

// The order matters: the list is saved while the listeners still exist, then each is stopped. A
// throwing Stop neither leaves the destructor nor keeps the others running.
TPnListenerManager::~TPnListenerManager()
{
    Save();
    for (const auto &l : snapshot()) {
        try {
            l->Stop();
        } catch (...) {
        }
    }
    replaceList({});
}

// Returns the error text, or an empty string on success, when no file was named, and also after a
// failed load, where SaveToFile returns without writing.
QString TPnListenerManager::Save()
{
    if (m_fileName.isEmpty())
        return QString();
    try {
        if (m_loadFailed) {
            // The file is kept as it is; edits made since the start are
            // lost with it, which the user must hear of.
            if (SaveToBytes() != m_unsavedBaseline)
                tellOnce(unsavedEditsText());
            else
                PnLog().Info(QStringLiteral("Listeners not saved: the file could not be read at start"));
        }
        SaveToFile(m_fileName);
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        PnLog().Error(QStringLiteral("TPnListenerManager Save File: ") + why);
        return why;
    }
    return QString();
}

void TPnListenerManager::message(const QString &text) const
{
    if (OnMessage)
        OnMessage(text);
    else
        PnLog().Error(text);
}

// The baseline records what the list would save as without further edits, so the list and the
// foreign elements must be in place before this is called.
void TPnListenerManager::loadFailed(const QString &error)
{
    PnLog().Info(QStringLiteral("[ERROR] Loading listeners: ") + error);
    m_loadFailed = true;
    message(QStringLiteral("Error in listeners config file."));
    m_unsavedBaseline = SaveToBytes();
}

void TPnListenerManager::relay(const QString &clientId, const QString &listener, int type, const QString &name,
                               const QString &value)
{
    if (OnListnerEvent)
        OnListnerEvent(clientId, listener, type, name, value);
}

std::shared_ptr<TPnListenerBase> TPnListenerManager::adopt(std::unique_ptr<TPnListenerBase> listener)
{
    // Kinds own timers and threads made on the main thread: whoever drops
    // the last reference, the listener dies there.
    return std::shared_ptr<TPnListenerBase>(listener.release(), [](TPnListenerBase *l) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            delete l;
        else
            pn::queueCall(app, [l] { delete l; });
    });
}

TPnListenerManager::List TPnListenerManager::snapshot() const
{
    std::lock_guard lock(m_listLock);
    return m_list;
}

TPnListenerManager::List TPnListenerManager::runningSnapshot() const
{
    List running;
    for (auto &l : snapshot())
        if (l->Running())
            running.push_back(l);
    return running;
}

void TPnListenerManager::replaceList(List list)
{
    List old;
    {
        std::lock_guard lock(m_listLock);
        old.swap(m_list);
        m_list = std::move(list);
    }
    // `old` is released here, outside the lock.
}

int TPnListenerManager::Count() const
{
    std::lock_guard lock(m_listLock);
    return int(m_list.size());
}

std::shared_ptr<TPnListenerBase> TPnListenerManager::Items(int index) const
{
    std::lock_guard lock(m_listLock);
    if (index < 0 || index >= int(m_list.size()))
        return nullptr;
    return m_list[size_t(index)];
}

// An exception from LoadFromJSON destroys the half-read listener and passes to LoadFromText, which
// ends the loading there.
std::unique_ptr<TPnListenerBase> TPnListenerManager::create(const QString &className, const pn::Json &settings)
{
    const Factory factory = registeredFactory(className);
    if (!factory)
        return std::make_unique<TPnListenerKept>(&m_messenger, className, settings);
    auto listener = factory(&m_messenger);
    listener->LoadFromJSON(settings);
    return listener;
}

// A missing file is no failure: the name is kept, so a later Save can create the file, and the
// present list stays. If the file exists but can't be read, the list ends up empty and saving is
// blocked.
void TPnListenerManager::LoadFromFile(const QString &path)
{
    m_fileName = path;
    if (!QFile::exists(path)) {
        PnLog().Info(QStringLiteral("#047: Can't open file: ") + path);
        return;
    }
    for (const auto &l : snapshot()) {
        try {
            l->Stop();
        } catch (...) {
        }
    }
    replaceList({});
    m_foreign.clear();
    auto text = pn::readTextFile(path);
    if (!text) {
        loadFailed(text.error());
        return;
    }
    LoadFromText(text.value());
}

// Works in two stages, so that a file cut off halfway still gives its whole elements: the parser
// callback copies them out, then listeners are made from the copies. An error in either stage ends
// in loadFailed, which keeps the file from being overwritten with a shorter list.
void TPnListenerManager::LoadFromText(const QString &text)
{
    if (text.isEmpty())
        return;

    // The reader keeps every listener element that was read whole before a
    // syntax error, so the callback collects elements as they complete.
    std::vector<pn::Json> elements;
    std::string lastTopKey;
    bool inList = false;
    bool listSeen = false;
    pn::Json::parser_callback_t collect = [&](int depth, pn::Json::parse_event_t event, pn::Json &parsed) {
        using E = pn::Json::parse_event_t;
        // Returning false discards a value nested too deep, while the parse itself goes on.
        if (depth > pn::kMaxJsonDepth)
            return false;
        if (depth == 1 && event == E::key)
            lastTopKey = parsed.get<std::string>();
        if (depth == 1 && event == E::array_start && lastTopKey == "listeners") {
            inList = true;
            if (!listSeen)
                PnLog().Debug(QStringLiteral("Listeners: Loading from file "));
            listSeen = true;
            elements.clear(); // a second "listeners" array replaces the first
        }
        if (depth == 1 && event == E::array_end)
            inList = false;
        // Depth 0 is the root object, 1 its members and 2 the entries of the list. In
        // {"listeners":[{"TPnListenerRSS":{}}]} the entry ends at depth 2 and is collected; the
        // inner {} ends at 3 and is not collected by itself.
        if (inList && depth == 2 && (event == E::object_end || event == E::value))
            elements.push_back(parsed);
        if (depth == 1 && event == E::value) {
            if (lastTopKey == "version" || lastTopKey == "name") {
                const QString v = parsed.is_string() ? pn::jsonString(parsed)
                                                     : pn::fromStd(parsed.dump());
                (lastTopKey == "version" ? Version : ListName) = v;
            }
        }
        return true;
    };

    QString parseError;
    try {
        const QByteArray utf8 = text.toUtf8();
        const pn::Json whole = pn::Json::parse(utf8.constData(), utf8.constData() + utf8.size(), collect, true);
        Q_UNUSED(whole);
    } catch (const std::exception &e) {
        parseError = QString::fromUtf8(e.what());
    }

    List loaded;
    // Each foreign element notes the listener loaded before it: in System, X, Y, RSS both X and Y
    // note System, and null stands for the head of the list. The pointer serves for comparison and
    // is not followed.
    std::vector<Foreign> foreign;
    QString error;
    for (const pn::Json &element : elements) {
        bool known = false;
        if (element.is_object()) {
            for (auto it = element.begin(); it != element.end() && error.isEmpty(); ++it) {
                const QString className = pn::fromStd(it.key());
                if (!ClassNames().contains(className))
                    continue;
                known = true;
                try {
                    loaded.push_back(adopt(create(className, it.value())));
                } catch (const std::exception &e) {
                    // The listener being read is dropped; reading ends here.
                    error = QString::fromUtf8(e.what());
                }
            }
        }
        if (!error.isEmpty())
            break;
        // A kind of a later version (or anything else) is written back as
        // it was, where it was.
        if (!known)
            foreign.push_back({loaded.empty() ? nullptr : loaded.back().get(), element});
    }
    replaceList(std::move(loaded));
    m_foreign = std::move(foreign);

    if (error.isEmpty())
        error = parseError;
    if (!error.isEmpty())
        loadFailed(error);
}

// Rebuilds the file order: foreign elements without a predecessor first, then each listener
// followed by its own, in the order m_foreign holds them. The byte order mark is left to
// SaveToFile, so baselines compare without it.
QByteArray TPnListenerManager::SaveToBytes() const
{
    pn::Json root = pn::Json::object();
    root["version"] = pn::toJson(Version);
    root["name"] = pn::toJson(ListName);
    pn::Json list = pn::Json::array();
    auto foreignAfter = [&](const TPnListenerBase *after) {
        for (const Foreign &f : m_foreign)
            if (f.after == after)
                list.push_back(f.element);
    };
    foreignAfter(nullptr);
    for (const auto &l : snapshot()) {
        list.push_back(l->SaveToJSON());
        foreignAfter(l.get());
    }
    root["listeners"] = std::move(list);
    return pn::writeJson(root, pn::JsonLayout::Indented);
}

void TPnListenerManager::SaveToFile(const QString &path) const
{
    if (m_loadFailed)
        return;
    // The collector is made before SaveToBytes runs, because it isn't passed in and is read for
    // problems afterwards. The user is told of them only once the file is written.
    TListenerSaveProblems problems;
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF", 3) + SaveToBytes();
    if (pn::Status s = pn::writeFileBytes(path, bytes); !s)
        throw std::runtime_error(s.error().toStdString());
    if (!problems.Problems().isEmpty())
        tellOnce(unsealedText(problems.Problems()));
}

// Save and TellSaveProblems can meet the same trouble many times; each distinct text is shown once
// in the manager's life.
void TPnListenerManager::tellOnce(const QString &text) const
{
    if (m_told.contains(text))
        return;
    m_told.append(text);
    message(text);
}

QString TPnListenerManager::unsavedEditsText() const
{
    return QStringLiteral("The changes made to the listeners are not saved: ") + m_fileName
           + QStringLiteral(" could not be read at start and is kept as it was.");
}

QString TPnListenerManager::unsealedText(const QStringList &problems)
{
    return QStringLiteral("Some listener secrets could not be stored sealed; listeners.cfg keeps the values it "
                          "held before for them:\n")
           + problems.join(u'\n');
}

// Finds out what a save would complain of without touching the file: in the normal case
// SaveToBytes runs only to fill `problems`, and its bytes are dropped.
void TPnListenerManager::TellSaveProblems() const
{
    if (m_fileName.isEmpty())
        return;
    QString text;
    if (m_loadFailed) {
        if (SaveToBytes() != m_unsavedBaseline)
            text = unsavedEditsText();
    } else {
        TListenerSaveProblems problems;
        SaveToBytes();
        if (!problems.Problems().isEmpty())
            text = unsealedText(problems.Problems());
    }
    if (!text.isEmpty())
        tellOnce(text);
}

std::shared_ptr<TPnListenerBase> TPnListenerManager::AddNew(int kind)
{
    if (kind < 0 || kind >= KindNumbers().size())
        return nullptr;
    const QString className = KindNumbers()[kind];
    const Factory factory = registeredFactory(className);
    if (!factory)
        return nullptr;
    auto listener = adopt(factory(&m_messenger));
    std::lock_guard lock(m_listLock);
    m_list.push_back(listener);
    return listener;
}

void TPnListenerManager::Delete(int index)
{
    std::shared_ptr<TPnListenerBase> victim;
    {
        std::lock_guard lock(m_listLock);
        if (index < 0 || index >= int(m_list.size()))
            return;
        // The local pointer keeps the listener alive past the erase, so it can be stopped after
        // the lock is released.
        victim = m_list[size_t(index)];
        m_list.erase(m_list.begin() + index);
        // Foreign elements tied to the victim move to the listener before it: deleting System from
        // System, X, RSS puts X at the head. Left as they were, they would match no listener and
        // be missing from the next save.
        const TPnListenerBase *before = index > 0 ? m_list[size_t(index - 1)].get() : nullptr;
        for (Foreign &f : m_foreign)
            if (f.after == victim.get())
                f.after = before;
    }
    try {
        if (victim->Running())
            victim->Stop();
    } catch (const std::exception &e) {
        PnLog().Info(QStringLiteral("Listener Delete: ") + QString::fromUtf8(e.what()));
    }
}

// The variables file is emptied ahead of the starts, so nothing a Start writes there is wiped. One
// listener that fails doesn't keep the next from starting, as StartListener catches it.
void TPnListenerManager::StartAll()
{
    if (!m_messenger.VariablesFolder.isEmpty()) {
        const QString path = QDir(m_messenger.VariablesFolder).filePath(m_messenger.VariablesFile);
        if (pn::Status s = pn::writeTextFile(path, QString(), pn::Bom::With); !s)
            PnLog().Info(QStringLiteral("Reset Variables File: ") + s.error());
    }
    for (const auto &l : snapshot())
        if (l->Enabled())
            StartListener(*l);
    // Starting adjusts prefixes: that is no edit of the user's.
    if (m_loadFailed)
        m_unsavedBaseline = SaveToBytes();
}

// Returns an empty string on success, else the reason, which is also handed to the listener.
// Clearing first means that a failure it holds comes from the latest start.
QString TPnListenerManager::StartListener(TPnListenerBase &listener)
{
    listener.clearFailure();
    QString why;
    try {
        listener.Start();
        return QString();
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
        why = QStringLiteral("an unknown error");
    }
    PnLog().Info(QStringLiteral("Listener Start: ") + why);
    listener.setFailure(why);
    return why;
}

// A std::exception from one listener is logged and the round goes on, as in the event methods
// below. The list lock is not held during the calls, so a listener that takes long doesn't block
// changes to the list.
void TPnListenerManager::UpdateAll()
{
    for (const auto &l : runningSnapshot()) {
        try {
            l->Update();
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("Listener Update: ") + QString::fromUtf8(e.what()));
        }
    }
}

void TPnListenerManager::ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                                     const QString &param2, const QString &data)
{
    for (const auto &l : runningSnapshot()) {
        try {
            l->ClientEvent(clientId, code, name, param1, param2, data);
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("ClientEvent Listener: ") + QString::fromUtf8(e.what()));
        }
    }
}

void TPnListenerManager::UiReady(const QString &clientId, const QString &ui, int a, int b, int c)
{
    for (const auto &l : runningSnapshot()) {
        try {
            l->UiReady(clientId, ui, a, b, c);
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("UiReady Listener: ") + QString::fromUtf8(e.what()));
        }
    }
}

void TPnListenerManager::UiExit(const QString &clientId, const QString &ui)
{
    for (const auto &l : runningSnapshot()) {
        try {
            l->UiExit(clientId, ui);
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("UiExit Listener: ") + QString::fromUtf8(e.what()));
        }
    }
}

void TPnListenerManager::ClientStatus(const QString &clientId, const QString &name, const QString &status, int code)
{
    for (const auto &l : runningSnapshot()) {
        try {
            l->ClientStatus(clientId, name, status, code);
        } catch (const std::exception &e) {
            PnLog().Info(QStringLiteral("ClientStatus Listener: ") + QString::fromUtf8(e.what()));
        }
    }
}

// Turns a panel's object report into a ClientEvent, with width and height as texts and the whole
// JSON as data. Text that is no JSON object throws to the caller; a missing NAME is sent as an
// empty name, a missing WIDTH or HEIGHT as "0".
void TPnListenerManager::ObjectData(const QString &clientId, const QString &json)
{
    auto parsed = pn::parseJson(json);
    if (!parsed || !parsed->is_object())
        throw std::runtime_error(parsed ? "object data is not a JSON object" : parsed.error().toStdString());
    const pn::Json &o = parsed.value();
    QString name;
    qint64 width = 0, height = 0;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == "NAME")
            name = pn::jsonString(it.value());
        else if (it.key() == "WIDTH")
            width = pn::jsonInteger(it.value());
        else if (it.key() == "HEIGHT")
            height = pn::jsonInteger(it.value());
    }
    try {
        ClientEvent(clientId, CLIENT_OBJECT_DATA, name, QString::number(width), QString::number(height), json);
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("#461 PluginManager ObjectData: ") + QString::fromUtf8(e.what()));
    }
}
