/*
 * Turns controller input into key output and commands, and stores the entries that say how as one
 * JSON object. Loading streams the text through a handler that gathers the top-level members, then
 * makes one entry for each; saving names each member by its entry's position. Input is looked up
 * by controller and input name, and the first entry that fits decides. Keys held for stick
 * directions are remembered apart from the entries, so they can be released after a reload.
 */
#include "server/core/ControllerMap.h"

#include "common/Json.h"
#include "common/LogFile.h"
#include "common/PnKeys.h"
#include "common/TextFile.h"

#include <QFileInfo>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using pn::Json;

// Collects the members of a top-level object in file order. Unlike a
// document, it keeps members whose names repeat: the reader ignores the
// names, so a hand-edited file with two "0" members loses neither.
class MemberCollector : public nlohmann::json_sax<Json> {
public:
    std::vector<std::pair<std::string, Json>> members;
    bool topIsObject = false;

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool v) override { return value(Json(v)); }
    bool number_integer(number_integer_t v) override { return value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return value(Json(v)); }
    bool string(string_t &v) override { return value(Json(v)); }
    bool binary(binary_t &) override { return false; }

    bool start_object(std::size_t) override
    {
        // The top object counts for the depth but gets no Open of its own: an empty m_stack inside
        // it tells key() and value() that they are at member level.
        if (m_depth == 0) {
            topIsObject = true;
            ++m_depth;
            return true;
        }
        return open(Json::object());
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            return false; // the top value must be an object
        return open(Json::array());
    }
    bool end_array() override { return close(); }
    bool key(string_t &k) override
    {
        if (m_stack.empty())
            m_memberName = k;
        else
            m_stack.back().key = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    struct Open {
        Json value;
        std::string key;
    };

    bool open(Json container)
    {
        // The top object is depth 1 and a member's own object or array depth 2, so the limit
        // includes the top level.
        if (++m_depth > pn::kMaxJsonDepth)
            return false;
        m_stack.push_back({std::move(container), {}});
        return true;
    }
    // A container joins its parent only once complete. For {"0":{"CID":"a"}} the inner object is
    // pushed, gets CID and is popped here; value() then finds the stack empty and appends it to
    // members as "0". Without the pop first, value() would put it into its own emptied slot.
    bool close()
    {
        --m_depth;
        if (m_stack.empty())
            return true; // the top-level object itself
        Json done = std::move(m_stack.back().value);
        m_stack.pop_back();
        return value(std::move(done));
    }
    bool value(Json v)
    {
        if (m_depth == 0)
            return false; // a scalar at the top is no object
        if (m_stack.empty()) {
            members.emplace_back(m_memberName, std::move(v));
        } else if (m_stack.back().value.is_array()) {
            m_stack.back().value.push_back(std::move(v));
        } else {
            // A name repeated inside a member overwrites the earlier value; just the top level
            // keeps both.
            m_stack.back().value[m_stack.back().key] = std::move(v);
        }
        return true;
    }

    int m_depth = 0;
    std::vector<Open> m_stack;
    std::string m_memberName;
};

// A member value as text: a string as its characters, another scalar as
// its JSON text, an object or array as nothing.
QString valueText(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_object() || v.is_array())
        return {};
    return QString::fromUtf8(pn::writeJson(v));
}

} // namespace

const QString &TPnKeysMapOutput::Owner()
{
    static const QString owner = QStringLiteral("controller map");
    return owner;
}

TPnKeysMapOutput::TPnKeysMapOutput(TPnKeys &keys) : m_keys(keys) {}

TPnKeysMapOutput::~TPnKeysMapOutput()
{
    m_keys.ReleaseOwner(Owner());
}

bool TPnKeysMapOutput::KeyDown(const QString &text)
{
    return m_keys.KeyDown(text, Owner());
}

bool TPnKeysMapOutput::KeyUp(const QString &text)
{
    return m_keys.KeyUp(text, Owner());
}

bool TPnKeysMapOutput::KeyPress(const QString &text)
{
    // No owner is passed: the key is up again at once, so no hold remains to be released later.
    return m_keys.KeyPress(text);
}

TControllerMap::TControllerMap(std::unique_ptr<TMapKeyOutput> mapKeys) : m_mapKeys(std::move(mapKeys)) {}

TControllerMap::~TControllerMap() = default;

TMapItem *TControllerMap::Items(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return Entries[size_t(index)].get();
}

TMapItem *TControllerMap::Add()
{
    auto item = std::make_unique<TMapItem>();
    item->ListIndex = Count();
    Entries.push_back(std::move(item));
    return Entries.back().get();
}

void TControllerMap::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    Entries.erase(Entries.begin() + index);
    // Entries behind the gap move up: after deleting 1 of 0, 1, 2 the old 2 becomes 1. SaveToFile
    // names members by ListIndex, so the numbers must follow the positions.
    for (int i = index; i < Count(); ++i)
        Entries[size_t(i)]->ListIndex = i;
}

void TControllerMap::clear()
{
    Entries.clear();
}

void TControllerMap::LoadFromFile(const QString &path)
{
    PnLog().Debug(QStringLiteral("Loading Controller Mapping."));
    if (!QFileInfo::exists(path)) {
        // A new data folder has none until a mapping is saved.
        PnLog().Info(QStringLiteral("Controller CFG file not found: ") + path);
        return;
    }
    const pn::Result<QString> text = pn::readTextFile(path);
    if (!text) {
        PnLog().Error(QStringLiteral("[Loading Controller JSON] ") + text.error());
        return;
    }

    MemberCollector collector;
    bool haveObject = true;
    if (!text->isEmpty()) {
        const QByteArray utf8 = text->toUtf8();
        try {
            haveObject = Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &collector) && collector.topIsObject;
        } catch (const std::exception &) {
            haveObject = false;
        }
    }

    // Cleared only once the text is read: a missing or unreadable file keeps the present entries,
    // while text that is not a JSON object leaves the map empty. An empty file counts as a map
    // without entries. m_held stays, so keys now down can still be released.
    clear();
    if (!haveObject)
        return;

    static const char *const keys[] = {"CID", "INPUT", "KEY", "COMMAND", "NAME"};
    try {
        for (const auto &[name, value] : collector.members) {
            // Added before the checks, so a member that is not an object still takes its position,
            // as a blank entry.
            TMapItem *item = Add();
            QString *fields[] = {&item->CID, &item->INPUT, &item->KEY, &item->COMMAND, &item->NAME};
            if (!value.is_object()) {
                PnLog().Error(QStringLiteral("[JSON Read Pair] member \"") + QString::fromStdString(name) +
                              QStringLiteral("\" is not an object"));
                continue;
            }
            for (int i = 0; i < 5; ++i) {
                const auto found = value.find(keys[i]);
                if (found == value.end()) {
                    PnLog().Error(QStringLiteral("[JSON Read Pair] member \"") + QString::fromStdString(name) +
                                  QStringLiteral("\" has no \"") + QLatin1String(keys[i]) + QStringLiteral("\""));
                    // Keeps what was read so far: without "KEY" the entry has CID and INPUT, while
                    // KEY, COMMAND and NAME stay empty.
                    break;
                }
                *fields[i] = valueText(*found);
            }
        }
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("[JSON Add Pair] ") + QString::fromLocal8Bit(e.what()));
    }
    PnLog().Debug(QStringLiteral("Loading Controller Mapping [OK]"));
}

pn::Status TControllerMap::SaveToFile(const QString &path) const
{
    Json root = Json::object();
    for (const auto &item : Entries) {
        Json entry = Json::object();
        entry["CID"] = pn::toJson(item->CID);
        entry["KEY"] = pn::toJson(item->KEY);
        entry["INPUT"] = pn::toJson(item->INPUT);
        entry["COMMAND"] = pn::toJson(item->COMMAND);
        entry["NAME"] = pn::toJson(item->NAME);
        root[std::to_string(item->ListIndex)] = std::move(entry);
    }
    const pn::Status saved = pn::writeFileBytes(path, pn::writeJson(root, pn::JsonLayout::Compact));
    if (!saved)
        PnLog().Info(QStringLiteral("[Controller Save]") + saved.error());
    return saved;
}

void TControllerMap::ControllerInput(const QString &device, const QString &input, bool pressed, int kind)
{
    try {
        // Asks m_held and not the entries, as the entry may have been changed or deleted since the
        // press. Button presses leave nothing there.
        if (!pressed)
            if (const auto held = m_held.find({device, input}); held != m_held.end()) {
                // Copied first, because erase frees the string held points to.
                const QString key = held->second;
                m_held.erase(held);
                if (m_mapKeys)
                    m_mapKeys->KeyUp(key);
            }
        for (const auto &item : Entries) {
            if (item->CID != device || item->INPUT != input)
                continue;
            // Copies: a command handler may reload or change the map.
            const QString key = item->KEY;
            const QString command = item->COMMAND;
            if (pressed && !key.isEmpty() && ControllerToKeyEnabled && m_mapKeys) {
                // A stick direction holds its key until its release arrives; a button types once
                // on the press, and its release sends no key.
                if (kind == INPUT_AXIS) {
                    QString &held = m_held[{device, input}];
                    // KEY may have changed between two presses without a release: with "A" held
                    // and "B" now mapped, A goes up before B goes down and is not left behind.
                    if (!held.isEmpty() && held != key)
                        m_mapKeys->KeyUp(held);
                    held = key;
                    m_mapKeys->KeyDown(key);
                } else {
                    m_mapKeys->KeyPress(key);
                }
            }
            if (!command.isEmpty() && OnCommandEvent)
                OnCommandEvent(command, pressed);
            // The first match ends the search, so a later entry for the same input has no effect.
            // The loop must not go on anyway, since the handler may have changed Entries under it.
            return;
        }
    } catch (...) {
        PnLog().Error(QStringLiteral("[ControllerInput] Error "));
    }
}

void TControllerMap::ReleaseKeys()
{
    // Emptied before the keys go up, so a stick release that comes later finds nothing here and
    // sends no second KeyUp.
    const auto held = std::exchange(m_held, {});
    if (!m_mapKeys)
        return;
    for (const auto &[input, key] : held)
        m_mapKeys->KeyUp(key);
}
