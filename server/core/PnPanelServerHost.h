#pragma once
// What the panel server needs from the server module: the three settings a
// connection reads, key output and the listener manager. The module
// implements it; tests give a recording one.
//
// Every call comes from connection threads, several at
// once, and must be safe for that. No lock of the panel server is held
// during any of them.
#include <QString>

struct TPnPanelSettings {
    QString ServerKey;                           // empty: no key asked
    bool BlockKey = false;                       // device key events are not typed
    QString DefaultUi = QStringLiteral("default.pnu"); // served for an empty request
};

class TPnPanelServerHost {
public:
    virtual ~TPnPanelServerHost() = default;

    // A copy taken under the module's settings lock.
    virtual TPnPanelSettings PanelSettings() const = 0;

    // Key output through the module's key object; false when it reports a
    // failure. A hold belongs to the device that sent its KEYDOWN.
    virtual bool KeyPress(const QString &keyText) = 0;
    virtual bool KeyDown(const QString &clientId, const QString &keyText) = 0;
    virtual bool KeyUp(const QString &clientId, const QString &keyText) = 0;
    // Every key the device holds goes up: its connection ended (closed by
    // either side, dropped, shut down) or it was logged out.
    virtual void ReleaseKeys(const QString &clientId) = 0;

    // The listener manager's calls with the panel's client id.
    virtual void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                             const QString &param2, const QString &data) = 0;
    virtual void UiReady(const QString &clientId, const QString &ui) = 0;
    virtual void UiExit(const QString &clientId, const QString &ui) = 0;
    virtual void ClientStatus(const QString &clientId, const QString &name, const QString &status, int code) = 0;
    // May throw on text that is not the expected JSON; the connection then ends.
    virtual void ObjectData(const QString &clientId, const QString &json) = 0;

    // A "VALUE" event's variable for the next broadcast tick.
    virtual void SetVariable(const QString &name, const QString &value) = 0;
};
