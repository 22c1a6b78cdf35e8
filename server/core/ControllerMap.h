#pragma once
// The controller map: buttons and stick directions of game controllers
// mapped to key texts it types and to commands it hands to its owner, kept
// in mapping.cfg in the data folder.
//
// Main thread only; the map has no lock.
#include "common/Result.h"
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The two kinds of controller input.
inline constexpr int INPUT_AXIS = 200;   // "X+", "X-", "Y+", "Y-", "Z+", "Z-", "R+", "R-"
inline constexpr int INPUT_BUTTON = 300; // "1" for the first button, "2", ...

// (device, input, pressed, product, kind): one press or release of a named
// controller input. device is the stable controller id, product its name.
using TControllerInputEvent =
    std::function<void(const QString &device, const QString &input, bool pressed, const QString &product, int kind)>;

// (key or command, pressed)
using TMapKeyEvent = std::function<void(const QString &Key, bool State)>;

// Where the map types its keys. A map without one (the mapping dialog's
// private map) never types.
class TMapKeyOutput {
public:
    virtual ~TMapKeyOutput() = default;
    virtual bool KeyDown(const QString &text) = 0;  // held until KeyUp, repeating
    virtual bool KeyUp(const QString &text) = 0;
    virtual bool KeyPress(const QString &text) = 0; // down and up at once
};

class TPnKeys;

// The live map's key output: holds in the server's one key object, under
// an owner of their own. A held stick direction repeats and is released
// apart from the keys devices hold, and since one key state knows every
// hold, neither lets go of a key the other still holds.
class TPnKeysMapOutput : public TMapKeyOutput {
public:
    // The owner of the map's holds; no device's client id looks like it.
    static const QString &Owner();

    // keys must outlive this output.
    explicit TPnKeysMapOutput(TPnKeys &keys);
    ~TPnKeysMapOutput() override; // ends the map's holds
    bool KeyDown(const QString &text) override;
    bool KeyUp(const QString &text) override;
    bool KeyPress(const QString &text) override;

    TPnKeys &Keys() const { return m_keys; }

private:
    TPnKeys &m_keys;
};

class TMapItem {
public:
    QString CID;     // controller id, as learned
    QString NAME;    // the controller's product name; shown, never matched
    QString INPUT;   // input name
    QString KEY;     // key text to type; empty for none
    QString COMMAND; // command to hand to the owner; empty for none
    int ListIndex = 0; // always the entry's current position
};

class TControllerMap {
public:
    explicit TControllerMap(std::unique_ptr<TMapKeyOutput> mapKeys = nullptr);
    ~TControllerMap();
    TControllerMap(const TControllerMap &) = delete;
    TControllerMap &operator=(const TControllerMap &) = delete;

    int Count() const { return int(Entries.size()); }
    // The entry at a position; nullptr outside 0 .. Count() - 1. The map
    // owns it: Delete, LoadFromFile and the destructor free it.
    TMapItem *Items(int index) const;

    bool ControllerToKeyEnabled = false;
    TMapKeyEvent OnKeyEvent;     // for owners; the map never raises it
    TMapKeyEvent OnCommandEvent; // (COMMAND, pressed) of a matched entry

    TMapItem *Add();
    void Delete(int index);
    void LoadFromFile(const QString &path);
    // Replaces the file atomically: a failed save leaves the old one whole.
    pn::Status SaveToFile(const QString &path) const;
    // A release lets go of the key its press held down, whatever the
    // entries or ControllerToKeyEnabled say by then.
    void ControllerInput(const QString &device, const QString &input, bool pressed, int kind);
    // Every key the map holds goes up (Controller to key was switched off).
    void ReleaseKeys();

    TMapKeyOutput *MapKeys() const { return m_mapKeys.get(); }

private:
    void clear();

    std::vector<std::unique_ptr<TMapItem>> Entries;
    std::unique_ptr<TMapKeyOutput> m_mapKeys;
    // The key text each held stick direction holds down, by (device, input).
    std::map<std::pair<QString, QString>, QString> m_held;
};
