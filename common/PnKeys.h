#pragma once
// TPnKeys: key texts and synthesised keyboard input.
//
// A key text is the modifier tags "[CTRL]", "[ALT]", "[SHIFT]" (those set,
// in that order), then " + " and a key name from the key-name table; a key
// without modifiers is its name alone, modifiers without a key the tags
// alone. The object keeps one key state (modifiers, current key, held flag)
// and sends strokes through an injected TPnKeySink; without one it only
// captures and decodes (the designer's use).
//
// Threads: Decode, KeyDown, KeyUp, KeyPress, ToText, ApplyKey, Clear,
// RepeatTimerTick and the Release calls each hold the object's lock for
// their whole run, so a decode and the strokes built from it never
// interleave with another caller's. OnLog is called under that lock and must
// not call back into the same object. The 20 ms repeat timer fires on the
// thread that created the object, which needs an event loop.
//
// Keys go down only while a hold lasts. Every key this object pressed is
// released when the hold ends (KeyUp or the forced release), when the device
// that pressed it goes away (ReleaseOwner) and when the object is destroyed,
// so no key is ever left down.
#include "common/KeySink.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;

// level 2: information; level 1: an error.
using TPnKeysLogEvent = std::function<void(int level, const QString &text)>;

class TPnKeys {
public:
    TPnKeys();
    ~TPnKeys();
    TPnKeys(const TPnKeys &) = delete;
    TPnKeys &operator=(const TPnKeys &) = delete;

    // Takes the output the strokes go to; null turns output off.
    void setSink(std::unique_ptr<pn::TPnKeySink> sink);
    bool hasSink() const;

    bool Decode(const QString &text);
    // owner names the device that pressed the key (its client id); empty for
    // local sources.
    bool KeyDown(const QString &text, const QString &owner = {});
    bool KeyUp(const QString &text);
    bool KeyPress(const QString &text);

    // Virtual-key code of a key name; 0 when the table lacks it.
    int KeyCode(const QString &name) const;
    // Name for a code text such as "0x41" (any letter case), exactly as stored.
    QString KeyName(const QString &code) const;
    QString ToText();
    QString ApplyKey(const QString &code);
    void Clear();

    // The repeat timer's handler; tests call it directly to drive time.
    void RepeatTimerTick();
    // The device owner went away: when it pressed any key still down, every
    // key of this object goes up and the hold ends.
    void ReleaseOwner(const QString &owner);
    // Every key still down goes up and the hold ends.
    void ReleaseAll();

    QTimer *RepeatTimer() const { return m_repeatTimer.get(); }

    // Snapshot of the key state, for the owner's display and for tests.
    struct State {
        bool ctrl = false, alt = false, shift = false, held = false;
        QString currentKey;
        int repeatCount = 0;
    };
    State state() const;

    static constexpr int kRepeatIntervalMs = 20;
    static constexpr int kRepeatLimit = 1000; // ticks after which a held key is released
    static constexpr int kRepeatDelay = 10;   // ticks before repeats begin

    // Assigned by the owner before the object is shared between threads.
    TPnKeysLogEvent OnLog;

private:
    struct Down {
        int virtualKey;
        QString owner;
    };

    bool decodeLocked(const QString &text);
    std::vector<int> strokeKeys() const;
    void send(const std::vector<int> &keys, pn::KeyAction action);
    void sendDownLocked(bool repeat);
    void sendUpLocked();
    void releaseAllLocked();
    QString toTextLocked() const;
    void clearLocked();
    void log(int level, const QString &text) const;

    std::unique_ptr<QTimer> m_repeatTimer;
    bool m_ctrl = false;
    bool m_alt = false;
    bool m_shift = false;
    bool m_held = false;
    int m_repeatCount = 0;
    QString m_currentKey;
    QString m_holdOwner;
    std::vector<Down> m_down; // keys this object has down, in press order
    std::unique_ptr<pn::TPnKeySink> m_sink;
    mutable std::mutex m_lock; // guards everything above
};
