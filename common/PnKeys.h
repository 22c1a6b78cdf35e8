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
// Holds. A KeyDown starts a hold that belongs to its owner (the device that
// sent it, or the controller map; empty for local sources) and its key text:
// it repeats on its own and ends with that owner's KeyUp of the same text,
// when the owner goes away (ReleaseOwner), at the forced release, or when
// the object is destroyed.
// Holds of different owners never take each other over, and a KeyPress is
// typed once, at once, whoever holds what. A key stays down while any hold
// has it down, so no key is ever left down and none goes up under another
// hold; a key several holds keep down repeats as often as one held once.
// Decode, ToText, ApplyKey and Clear work on the capture state alone, which
// the sending calls leave untouched.
#include "common/KeySink.h"

#include <QString>
#include <QStringList>

#include <chrono>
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
    // owner names the device that holds the key (its client id); empty for
    // local sources. A KeyDown of a text the owner already holds goes out as
    // a repeat.
    bool KeyDown(const QString &text, const QString &owner = {});
    // Ends the owner's hold of that text; when the owner holds no such text,
    // every hold of the owner ends. Keys the text names that no hold keeps
    // down go up as well (a second, harmless release).
    bool KeyUp(const QString &text, const QString &owner = {});
    // Down and up at once; a key that a hold keeps down goes out as one
    // repeat and stays down for its hold.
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
    // The owner went away: every hold of that owner ends, and its keys go up
    // unless another hold keeps them down.
    void ReleaseOwner(const QString &owner);
    // Every key still down goes up and the hold ends.
    void ReleaseAll();
    // Every hold but the owner's ends; its keys go up unless the owner's
    // holds keep them down.
    void ReleaseAllBut(const QString &owner);
    // The end of key output: every key still down goes up, the output sends
    // what it was given for at most about `bound` and is let go; strokes
    // after it go nowhere. The destructor does the same with the output's
    // own bound.
    void Shutdown(std::chrono::milliseconds bound);

    QTimer *RepeatTimer() const { return m_repeatTimer.get(); }

    // Snapshot for the owner's display and for tests: the capture state,
    // whether any hold lasts, and the latest hold's tick count.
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
    // A parsed key text: modifiers and key name.
    struct Stroke {
        bool ctrl = false, alt = false, shift = false;
        QString key;
    };
    struct Hold {
        QString owner;
        std::vector<int> keys; // virtual keys in stroke order; 0 for a name the table lacks
        int repeatCount = 0;
    };

    bool parse(const QString &text, Stroke &stroke) const;
    // Parses for sending. The "Decode Key: " line the capture writes at
    // once comes once the strokes went out (logDecoded): writing a line may
    // take a while, the keystroke must not.
    bool decodeStroke(const QString &text, Stroke &stroke);
    void logDecoded(const Stroke &stroke);
    std::vector<int> strokeKeys(const Stroke &stroke) const;
    bool isDown(int virtualKey) const;
    void sendRecords(const std::vector<pn::KeyRecord> &records);
    // Up records for the keys no hold keeps down any more; false when the
    // output failed (logReleaseFailure says so).
    bool releaseKeysLocked(const std::vector<int> &keys);
    bool endHoldsLocked(const std::function<bool(const Hold &)> &which, std::vector<int> extraKeys = {});
    void logReleaseFailure(bool sent);
    void releaseAllLocked();
    QString toTextLocked() const;
    void clearLocked();
    void log(int level, const QString &text) const;

    std::unique_ptr<QTimer> m_repeatTimer;
    // The capture state.
    bool m_ctrl = false;
    bool m_alt = false;
    bool m_shift = false;
    QString m_currentKey;
    std::vector<Hold> m_holds; // in the order they began
    std::unique_ptr<pn::TPnKeySink> m_sink;
    mutable std::mutex m_lock; // guards everything above
};
