#include "common/PnKeys.h"
#include "common/KeyNameTable.h"
#include "common/TextUtil.h"

#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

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
            t.virtualKey = t.code.mid(2).toInt(&ok, 16);
            if (!ok)
                t.virtualKey = 0;
            lines.push_back(std::move(t));
        }
        return lines;
    }();
    return table;
}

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
    QObject::connect(m_repeatTimer.get(), &QTimer::timeout, m_repeatTimer.get(), [this] { RepeatTimerTick(); });
    m_repeatTimer->start();
}

TPnKeys::~TPnKeys()
{
    m_repeatTimer->stop();
    std::lock_guard lock(m_lock);
    // Logging now could reach an owner that is half torn down.
    OnLog = nullptr;
    try {
        releaseAllLocked();
    } catch (...) {
    }
}

void TPnKeys::setSink(std::unique_ptr<pn::TPnKeySink> sink)
{
    std::lock_guard lock(m_lock);
    releaseAllLocked();
    m_sink = std::move(sink);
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

bool TPnKeys::decodeLocked(const QString &text)
{
    if (text.isEmpty())
        return false;
    try {
        const bool ctrl = text.contains(kTagCtrl);
        const bool alt = text.contains(kTagAlt);
        const bool shift = text.contains(kTagShift);
        m_ctrl = m_ctrl || ctrl;
        m_alt = m_alt || alt;
        m_shift = m_shift || shift;
        const bool anyTag = ctrl || alt || shift;

        QString name;
        const QString whole = pn::trimBlanks(text);
        if (!anyTag && findByName(whole)) {
            name = whole;
        } else {
            QString rest = text;
            rest.remove(kTagCtrl).remove(kTagAlt).remove(kTagShift);
            // Tags alone carry no key: "[SHIFT]" is Shift, not a key named "[SHIFT]".
            if (!anyTag || !pn::trimBlanks(rest).isEmpty()) {
                const qsizetype plus = text.indexOf(u'+');
                name = pn::trimBlanks(plus < 0 ? QStringView(text) : QStringView(text).mid(plus + 1));
            }
        }
        m_currentKey = name;
        log(2, QStringLiteral("Decode Key: ") + m_currentKey);
        return true;
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error decoding Key"));
        return false;
    }
}

bool TPnKeys::Decode(const QString &text)
{
    std::lock_guard lock(m_lock);
    return decodeLocked(text);
}

std::vector<int> TPnKeys::strokeKeys() const
{
    std::vector<int> keys;
    if (m_shift)
        keys.push_back(kVkShift);
    if (m_alt)
        keys.push_back(kVkAlt);
    if (m_ctrl)
        keys.push_back(kVkCtrl);
    if (!m_currentKey.isEmpty())
        keys.push_back(KeyCode(m_currentKey));
    return keys;
}

// Turns the key list of one step into records and keeps m_down in step with
// what went out. A press of a key that is already down is a repeat (X
// swallows a second press), and a repeat of a key that is not down is a press.
void TPnKeys::send(const std::vector<int> &keys, pn::KeyAction action)
{
    std::vector<pn::KeyRecord> records;
    records.reserve(keys.size());
    for (int vk : keys) {
        auto it = std::find_if(m_down.begin(), m_down.end(), [vk](const Down &d) { return d.virtualKey == vk; });
        const bool isDown = it != m_down.end();
        pn::KeyAction a = action;
        if (action == pn::KeyAction::Up) {
            if (isDown)
                m_down.erase(it);
        } else {
            a = isDown ? pn::KeyAction::Repeat : pn::KeyAction::Down;
            if (!isDown && vk != 0)
                m_down.push_back({vk, m_holdOwner});
        }
        records.push_back({vk, a});
    }
    if (m_sink && !records.empty())
        m_sink->SendKeys(records);
}

void TPnKeys::sendDownLocked(bool repeat)
{
    try {
        send(strokeKeys(), repeat ? pn::KeyAction::Repeat : pn::KeyAction::Down);
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error setting Key"));
    }
}

void TPnKeys::sendUpLocked()
{
    try {
        // The hold ends here: whatever else this object still has down goes
        // up in the same step, so a key pressed by an earlier, interleaved
        // hold is not left down.
        std::vector<int> keys = strokeKeys();
        for (const Down &d : m_down)
            if (std::find(keys.begin(), keys.end(), d.virtualKey) == keys.end())
                keys.push_back(d.virtualKey);
        send(keys, pn::KeyAction::Up);
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error setting Key UP"));
    }
    m_shift = m_ctrl = m_alt = false;
    m_currentKey.clear();
    m_held = false;
}

void TPnKeys::releaseAllLocked()
{
    std::vector<int> keys;
    for (const Down &d : m_down)
        keys.push_back(d.virtualKey);
    m_held = false;
    m_repeatCount = 0;
    clearLocked();
    if (!keys.empty())
        send(keys, pn::KeyAction::Up);
    m_down.clear();
}

bool TPnKeys::KeyDown(const QString &text, const QString &owner)
{
    std::lock_guard lock(m_lock);
    if (!decodeLocked(text))
        return false;
    m_holdOwner = owner;
    sendDownLocked(false);
    m_held = true;
    return true;
}

bool TPnKeys::KeyUp(const QString &text)
{
    std::lock_guard lock(m_lock);
    if (!decodeLocked(text))
        return false;
    m_held = false;
    sendUpLocked();
    m_repeatCount = 0;
    return true;
}

bool TPnKeys::KeyPress(const QString &text)
{
    std::lock_guard lock(m_lock);
    if (!decodeLocked(text) || m_held)
        return false;
    const std::vector<int> keys = strokeKeys();
    try {
        send(keys, pn::KeyAction::Down);
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error setting Key"));
        return false;
    }
    try {
        send(keys, pn::KeyAction::Up);
    } catch (const std::exception &) {
        return false;
    }
    clearLocked();
    return true;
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

QString TPnKeys::ApplyKey(const QString &code)
{
    std::lock_guard lock(m_lock);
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

void TPnKeys::RepeatTimerTick()
{
    std::lock_guard lock(m_lock);
    if (!m_held)
        return;
    if (m_repeatCount < kRepeatLimit) {
        if (m_repeatCount > kRepeatDelay)
            sendDownLocked(true);
        ++m_repeatCount;
    } else {
        sendUpLocked();
        m_repeatCount = 0;
    }
}

void TPnKeys::ReleaseOwner(const QString &owner)
{
    std::lock_guard lock(m_lock);
    const bool pressedSome = std::any_of(m_down.begin(), m_down.end(), [&](const Down &d) { return d.owner == owner; });
    if (!pressedSome)
        return;
    try {
        releaseAllLocked();
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error setting Key UP"));
        m_down.clear();
    }
}

void TPnKeys::ReleaseAll()
{
    std::lock_guard lock(m_lock);
    try {
        releaseAllLocked();
    } catch (const std::exception &) {
        log(1, QStringLiteral("Error setting Key UP"));
        m_down.clear();
    }
}

TPnKeys::State TPnKeys::state() const
{
    std::lock_guard lock(m_lock);
    return {m_ctrl, m_alt, m_shift, m_held, m_currentKey, m_repeatCount};
}
