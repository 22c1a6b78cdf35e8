/*
 * Turns key texts into virtual-key codes and hands the sink down, repeat and up records. KeyDown,
 * KeyUp and KeyPress parse the text into a Stroke, turn it into a key list and compare that with
 * m_holds, which alone decides what counts as down. The repeat tick, the release calls and a
 * change of sink work on the same list; a hold has to leave it before its keys are released,
 * because a key that a listed hold contains gets no up record. Decode and ApplyKey change only the
 * capture state.
 */
#include "common/PnKeys.h"
#include "common/KeyNameTable.h"
#include "common/TextUtil.h"

#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// The Windows codes VK_SHIFT, VK_CONTROL and VK_MENU. strokeKeys uses them directly, so modifiers
// do not depend on the names in the table.
constexpr int kVkShift = 0x10;
constexpr int kVkCtrl = 0x11;
constexpr int kVkAlt = 0x12;

const QString kTagCtrl = QStringLiteral("[CTRL]");
const QString kTagAlt = QStringLiteral("[ALT]");
const QString kTagShift = QStringLiteral("[SHIFT]");

struct TableLine {
    QString code;        // "0x41" as stored
    QString name;        // as stored, trailing blank of "ENTER " included
    QString trimmedName; // what lookups by name compare against
    int virtualKey = 0;
};

// One read-only copy of the table for every instance.
const std::vector<TableLine> &keyTable()
{
    // Built on the first call; the language makes concurrent first calls wait for the
    // initialisation, so readers need no lock.
    static const std::vector<TableLine> table = [] {
        std::vector<TableLine> lines;
        for (const QString &line : pn::keyNameTableLines()) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0)
                continue;
            TableLine t;
            t.code = line.left(eq);
            t.name = line.mid(eq + 1);
            t.trimmedName = pn::trimBlanks(t.name);
            bool ok = false;
            // Skips the "0x": "0x41" leaves "41", read as 65. A code that does not parse becomes
            // 0, the value KeyCode also gives for an unknown name.
            t.virtualKey = t.code.mid(2).toInt(&ok, 16);
            if (!ok)
                t.virtualKey = 0;
            lines.push_back(std::move(t));
        }
        return lines;
    }();
    return table;
}

// Letter case counts here, unlike in KeyName's search by code. Both sides are trimmed, so "ENTER"
// finds the stored "ENTER ".
const TableLine *findByName(const QString &name)
{
    const QString wanted = pn::trimBlanks(name);
    for (const TableLine &line : keyTable())
        if (line.trimmedName == wanted)
            return &line;
    return nullptr;
}

} // namespace

TPnKeys::TPnKeys()
    : m_repeatTimer(std::make_unique<QTimer>())
{
    m_repeatTimer->setInterval(kRepeatIntervalMs);
    // The timer is also the context object, so the connection ends with it and the lambda cannot
    // run on a destroyed TPnKeys.
    QObject::connect(m_repeatTimer.get(), &QTimer::timeout, m_repeatTimer.get(), [this] { RepeatTimerTick(); });
    m_repeatTimer->start();
}

TPnKeys::~TPnKeys()
{
    m_repeatTimer->stop();
    std::lock_guard lock(m_lock);
    // Logging now could reach an owner that is half torn down.
    OnLog = nullptr;
    // Has to happen in the body, while m_sink still exists. An exception leaving a destructor
    // would end the program.
    try {
        releaseAllLocked();
    } catch (...) {
    }
}

void TPnKeys::setSink(std::unique_ptr<pn::TPnKeySink> sink)
{
    {
        std::lock_guard lock(m_lock);
        // The up records must go to the output that got the downs, so this comes before the swap.
        // It also empties m_holds, and the new output starts with nothing held.
        releaseAllLocked();
        m_sink.swap(sink);
    }
    // The old output ends outside the lock: it may wait for its display.
    sink.reset();
}

bool TPnKeys::hasSink() const
{
    std::lock_guard lock(m_lock);
    return m_sink != nullptr;
}

void TPnKeys::log(int level, const QString &text) const
{
    if (OnLog)
        OnLog(level, text);
}

// Fails only for an empty text. "[CTRL][SHIFT] + A" sets ctrl and shift and gives the key "A";
// tags are found anywhere in the text, in any order. Whether the table knows the key is not
// checked here.
bool TPnKeys::parse(const QString &text, Stroke &stroke) const
{
    if (text.isEmpty())
        return false;
    stroke.ctrl = text.contains(kTagCtrl);
    stroke.alt = text.contains(kTagAlt);
    stroke.shift = text.contains(kTagShift);
    const bool anyTag = stroke.ctrl || stroke.alt || stroke.shift;

    stroke.key.clear();
    // A name the table knows is taken whole before any split, so a key whose own name contains "+"
    // is not cut apart.
    const QString whole = pn::trimBlanks(text);
    if (!anyTag && findByName(whole)) {
        stroke.key = whole;
    } else {
        QString rest = text;
        rest.remove(kTagCtrl).remove(kTagAlt).remove(kTagShift);
        // Tags alone carry no key: "[SHIFT]" is Shift, not a key named "[SHIFT]".
        if (!anyTag || !pn::trimBlanks(rest).isEmpty()) {
            // Only the first plus separates: "[CTRL] + +" gives the key "+".
            const qsizetype plus = text.indexOf(u'+');
            stroke.key = pn::trimBlanks(plus < 0 ? QStringView(text) : QStringView(text).mid(plus + 1));
        }
    }
    return true;
}

bool TPnKeys::decodeStroke(const QString &text, Stroke &stroke)
{
    try {
        return parse(text, stroke);
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error decoding Key"));
        return false;
    }
}

void TPnKeys::logDecoded(const Stroke &stroke)
{
    log(2, QStringLiteral("Decode Key: ") + stroke.key);
}

bool TPnKeys::Decode(const QString &text)
{
    std::lock_guard lock(m_lock);
    Stroke stroke;
    if (!decodeStroke(text, stroke))
        return false;
    logDecoded(stroke);
    // Decoding adds modifiers and never clears one.
    m_ctrl = m_ctrl || stroke.ctrl;
    m_alt = m_alt || stroke.alt;
    m_shift = m_shift || stroke.shift;
    // Unlike the modifiers, the key is replaced each time, even by nothing: "A" followed by
    // "[SHIFT]" leaves shift set and no key.
    m_currentKey = stroke.key;
    return true;
}

// Modifiers come before the key so that they are already down when it arrives. The order is fixed
// whatever the order of the tags, so a KeyUp with its tags arranged differently still matches the
// hold. An unknown name adds 0 and is not dropped.
std::vector<int> TPnKeys::strokeKeys(const Stroke &stroke) const
{
    std::vector<int> keys;
    if (stroke.shift)
        keys.push_back(kVkShift);
    if (stroke.alt)
        keys.push_back(kVkAlt);
    if (stroke.ctrl)
        keys.push_back(kVkCtrl);
    if (!stroke.key.isEmpty())
        keys.push_back(KeyCode(stroke.key));
    return keys;
}

bool TPnKeys::isDown(int virtualKey) const
{
    // 0 stands for every unknown name, so it must not make two unrelated unknown keys look like
    // the same held one.
    if (virtualKey == 0)
        return false;
    for (const Hold &h : m_holds)
        if (std::find(h.keys.begin(), h.keys.end(), virtualKey) != h.keys.end())
            return true;
    return false;
}

// Without a sink this does nothing, while the callers keep their holds up to date all the same.
void TPnKeys::sendRecords(const std::vector<pn::KeyRecord> &records)
{
    if (m_sink && !records.empty())
        m_sink->SendKeys(records);
}

// Call it only after the ended holds have left m_holds, or isDown would still find their keys. The
// sent list drops duplicates: a KeyUp of a held key passes it twice, from the text and from the
// hold.
bool TPnKeys::releaseKeysLocked(const std::vector<int> &keys)
{
    std::vector<pn::KeyRecord> records;
    std::vector<int> sent;
    for (int vk : keys) {
        if (isDown(vk) || std::find(sent.begin(), sent.end(), vk) != sent.end())
            continue;
        sent.push_back(vk);
        records.push_back({vk, pn::KeyAction::Up});
    }
    try {
        sendRecords(records);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TPnKeys::logReleaseFailure(bool sent)
{
    if (!sent)
        log(1, QStringLiteral("Error setting Key UP"));
}

// The keys argument starts with the extra keys and collects those of each erased hold; the release
// waits until the loop is done, when m_holds contains just the survivors. If "[SHIFT] + A" ends
// while another hold has Shift, A goes up and Shift stays down.
bool TPnKeys::endHoldsLocked(const std::function<bool(const Hold &)> &which, std::vector<int> keys)
{
    for (auto it = m_holds.begin(); it != m_holds.end();) {
        if (which(*it)) {
            keys.insert(keys.end(), it->keys.begin(), it->keys.end());
            it = m_holds.erase(it);
        } else {
            ++it;
        }
    }
    return releaseKeysLocked(keys);
}

void TPnKeys::releaseAllLocked()
{
    logReleaseFailure(endHoldsLocked([](const Hold &) { return true; }));
}

bool TPnKeys::KeyDown(const QString &text, const QString &owner)
{
    std::lock_guard lock(m_lock);
    Stroke stroke;
    if (!decodeStroke(text, stroke))
        return false;
    const std::vector<int> keys = strokeKeys(stroke);
    // Owner and the whole key list must match. Pressing again adds no hold and leaves repeatCount
    // as it is, so it does not put off the release at kRepeatLimit.
    const auto same = std::find_if(m_holds.begin(), m_holds.end(),
                                   [&](const Hold &h) { return h.owner == owner && h.keys == keys; });
    // A press of a key already down is a repeat: X swallows a second press.
    std::vector<pn::KeyRecord> records;
    // isDown has to be asked before the new hold is added, or a first press would already go out
    // as a repeat.
    for (int vk : keys)
        records.push_back({vk, isDown(vk) ? pn::KeyAction::Repeat : pn::KeyAction::Down});
    // Recorded before sending: whatever reached the output goes up again.
    if (same == m_holds.end())
        m_holds.push_back({owner, keys, 0});
    bool failed = false;
    try {
        sendRecords(records);
    } catch (const std::exception &) {
        failed = true;
    }
    logDecoded(stroke);
    // The result stays true after a failed send: the hold is recorded, and its KeyUp or the tick
    // limit still releases it.
    if (failed)
        log(1, QStringLiteral("Error setting Key"));
    return true;
}

bool TPnKeys::KeyUp(const QString &text, const QString &owner)
{
    std::lock_guard lock(m_lock);
    Stroke stroke;
    if (!decodeStroke(text, stroke))
        return false;
    const std::vector<int> keys = strokeKeys(stroke);
    // Settled before endHoldsLocked starts erasing, since the condition passed to it must give the
    // same answer for each hold.
    const bool holdsText = std::any_of(m_holds.begin(), m_holds.end(),
                                       [&](const Hold &h) { return h.owner == owner && h.keys == keys; });
    // A device that lets go of something it never held this way lets go of
    // everything it holds: nothing of it may stay down.
    const bool sent =
        endHoldsLocked([&](const Hold &h) { return h.owner == owner && (!holdsText || h.keys == keys); }, keys);
    logDecoded(stroke);
    logReleaseFailure(sent);
    return true;
}

bool TPnKeys::KeyPress(const QString &text)
{
    std::lock_guard lock(m_lock);
    Stroke stroke;
    if (!decodeStroke(text, stroke))
        return false;
    // With Shift held elsewhere, "[SHIFT] + A" sends Shift as a repeat and A as a down, then an up
    // for A alone. No hold is recorded, so the timer never repeats a press.
    std::vector<pn::KeyRecord> downs, ups;
    for (int vk : strokeKeys(stroke)) {
        // A key another hold keeps down is typed once and stays down for it.
        if (isDown(vk)) {
            downs.push_back({vk, pn::KeyAction::Repeat});
        } else {
            downs.push_back({vk, pn::KeyAction::Down});
            ups.push_back({vk, pn::KeyAction::Up});
        }
    }
    bool downsSent = true, upsSent = true;
    try {
        sendRecords(downs);
    } catch (const std::exception &) {
        downsSent = false;
    }
    if (downsSent) {
        try {
            sendRecords(ups);
        } catch (const std::exception &) {
            upsSent = false;
        }
    }
    logDecoded(stroke);
    if (!downsSent)
        log(1, QStringLiteral("Error setting Key"));
    return downsSent && upsSent;
}

int TPnKeys::KeyCode(const QString &name) const
{
    const TableLine *line = findByName(name);
    return line ? line->virtualKey : 0;
}

QString TPnKeys::KeyName(const QString &code) const
{
    if (code.isEmpty())
        return {};
    for (const TableLine &line : keyTable())
        if (line.code.compare(code, Qt::CaseInsensitive) == 0)
            return line.name;
    return {};
}

// The caller holds m_lock, which is not recursive; ApplyKey therefore uses this and not ToText.
QString TPnKeys::toTextLocked() const
{
    QString text;
    if (m_ctrl)
        text += kTagCtrl;
    if (m_alt)
        text += kTagAlt;
    if (m_shift)
        text += kTagShift;
    if (!m_currentKey.isEmpty())
        text = text.isEmpty() ? m_currentKey : text + QStringLiteral(" + ") + m_currentKey;
    return text;
}

QString TPnKeys::ToText()
{
    std::lock_guard lock(m_lock);
    return toTextLocked();
}

// A modifier's code toggles it, so applying Ctrl twice turns it off again; any other known code
// replaces the current key. An unknown code changes nothing and the present text comes back.
QString TPnKeys::ApplyKey(const QString &code)
{
    std::lock_guard lock(m_lock);
    // KeyName reads only the constant table and takes no lock, so it can be called with m_lock
    // held.
    const QString n = KeyName(code);
    if (!n.isEmpty()) {
        if (n == QLatin1String("CTRL"))
            m_ctrl = !m_ctrl;
        else if (n == QLatin1String("ALT"))
            m_alt = !m_alt;
        else if (n == QLatin1String("SHIFT"))
            m_shift = !m_shift;
        else
            m_currentKey = n;
    }
    return toTextLocked();
}

void TPnKeys::clearLocked()
{
    m_ctrl = m_alt = m_shift = false;
    m_currentKey.clear();
}

void TPnKeys::Clear()
{
    std::lock_guard lock(m_lock);
    clearLocked();
}

// repeatCount is tested before it is raised: the first tick sees 0, the twelfth sees 11 and sends
// the first repeat, about 240 ms after the press. Tick 1001 sees 1000 and ends the hold, after
// about 20 seconds.
void TPnKeys::RepeatTimerTick()
{
    std::lock_guard lock(m_lock);
    if (m_holds.empty())
        return;
    std::vector<Hold> expired;
    // A key that several holds keep down repeats once a tick, as a key one
    // hold keeps down does.
    std::vector<pn::KeyRecord> records;
    for (auto it = m_holds.begin(); it != m_holds.end();) {
        if (it->repeatCount >= kRepeatLimit) {
            // Moved aside and released after the loop, when m_holds is final, so a key that
            // another hold keeps stays down.
            expired.push_back(std::move(*it));
            it = m_holds.erase(it);
            continue;
        }
        if (it->repeatCount > kRepeatDelay)
            for (int vk : it->keys)
                if (std::none_of(records.begin(), records.end(), [vk](const pn::KeyRecord &r) { return r.virtualKey == vk; }))
                    records.push_back({vk, pn::KeyAction::Repeat});
        ++it->repeatCount;
        ++it;
    }
    try {
        sendRecords(records);
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error setting Key"));
    }
    // A hold that was never let go of ends after its limit.
    for (const Hold &h : expired)
        logReleaseFailure(releaseKeysLocked(h.keys));
}

// An empty owner ends the holds of the local sources.
void TPnKeys::ReleaseOwner(const QString &owner)
{
    std::lock_guard lock(m_lock);
    logReleaseFailure(endHoldsLocked([&](const Hold &h) { return h.owner == owner; }));
}

void TPnKeys::ReleaseAll()
{
    std::lock_guard lock(m_lock);
    releaseAllLocked();
}

void TPnKeys::ReleaseAllBut(const QString &owner)
{
    std::lock_guard lock(m_lock);
    logReleaseFailure(endHoldsLocked([&](const Hold &h) { return h.owner != owner; }));
}

void TPnKeys::Shutdown(std::chrono::milliseconds bound)
{
    std::unique_ptr<pn::TPnKeySink> sink;
    {
        std::lock_guard lock(m_lock);
        // Whatever is thrown here is swallowed so that the sink is still taken out and finished.
        try {
            releaseAllLocked();
        } catch (...) {
        }
        // Leaves m_sink null: later strokes send nothing, and a second Shutdown finds no output to
        // finish.
        sink = std::move(m_sink);
    }
    // Outside the lock: a connection thread with a key to send waits for
    // nothing, and finds no output.
    if (sink)
        sink->Finish(bound);
}

TPnKeys::State TPnKeys::state() const
{
    std::lock_guard lock(m_lock);
    // The fields come from two separate states: held can be true while currentKey is empty,
    // because KeyDown does not touch the capture.
    return {m_ctrl, m_alt, m_shift, !m_holds.empty(), m_currentKey, m_holds.empty() ? 0 : m_holds.back().repeatCount};
}
