#pragma once
// Where a key object's strokes go. The programs inject a sender from the
// platform layer (virtual keyboard, X display, recorder); this library never
// talks to a display itself.
#include <chrono>
#include <vector>

namespace pn {

enum class KeyAction {
    Down,   // the key goes down
    Up,     // the key goes up
    Repeat, // the key is already down and repeats
};

struct KeyRecord {
    int virtualKey = 0; // Windows virtual-key code from the key-name table; 0 = no key
    KeyAction action = KeyAction::Down;
    bool operator==(const KeyRecord &) const = default;
};

// One call carries every record of one step, in order, so nothing else can
// fall between a modifier and its key. Called with the key object's lock
// held, never from two threads at once. May throw std::exception when the
// output device fails; the key object logs it.
class TPnKeySink {
public:
    virtual ~TPnKeySink() = default;
    virtual void SendKeys(const std::vector<KeyRecord> &records) = 0;
    // The end of the output, called once no SendKeys can come any more:
    // what was handed over still goes out where the output takes it, for
    // at most about `bound`; what is left then is dropped. A sender that
    // writes at once has nothing to wait for.
    virtual void Finish(std::chrono::milliseconds bound) { (void)bound; }
};

} // namespace pn
