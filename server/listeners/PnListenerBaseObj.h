#pragma once
// The base of every listener kind and the messenger through which listeners
// report to the server.
//
// Threads: ClientEvent, UiReady, UiExit and ClientStatus run on the
// connection thread of the device that sent the message; Start, Stop,
// Update and the settings reads and writes run on the main thread. A kind
// guards the state those two share with SettingsLock(). Reports through the
// messenger are made with no lock held.
#include "common/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

// (ClientID, Listner, gEventType, gName, gValue). For EVENT_CANVAS, gValue
// carries the picture file's bytes one character per byte (see
// canvasValueFromBytes), so they reach the server's base64 step unchanged.
using TListenerEvent = std::function<void(const QString &ClientID, const QString &Listner, int gEventType,
                                          const QString &gName, const QString &gValue)>;

// ClientID empty, gName the variable, gValue its value.
inline constexpr int EVENT_SET_VARIABLE = 700;
// ClientID a panel client's id, or empty for every panel; gValue the command text.
inline constexpr int EVENT_SEND_COMMAND = 701;
// ClientID empty, gName the canvas, gValue the picture file's bytes.
inline constexpr int EVENT_CANVAS = 705;

QString canvasValueFromBytes(const QByteArray &bytes);
QByteArray canvasBytesFromValue(const QString &value);

namespace pn {
class TPnLogLimiter;
}

class TPnListenerMessenger {
public:
    TListenerEvent OnListenerEvent; // set once before any listener runs

    // Folders copied from the manager at start-up, before listeners run.
    QString CacheFolder;
    QString VariablesFolder; // empty: no kind writes variable names
    QString ImagesFolder;
    QString VariablesFile = QStringLiteral("pn_variables.dat");
    // Where the log lines of network peers are charged; null: the program's
    // limiter, which the panel server shares.
    pn::TPnLogLimiter *LogLimiter = nullptr;

    // Each raises OnListenerEvent on the calling thread; nothing when unset.
    void SetVariable(const QString &listener, const QString &name, const QString &value) const;
    void SendCommand(const QString &clientId, const QString &listener, const QString &text) const;
    // A canvas always goes to every device: the client id is not passed on.
    void SendCanvas(const QString &clientId, const QString &listener, const QString &canvasName,
                    const QByteArray &picture) const;
};

// Gathers the problems listeners meet while listeners.cfg is being written
// (a secret that can't be sealed), so that the user is told once per save.
// Lives on the stack of the save, on the thread that saves.
class TListenerSaveProblems {
public:
    TListenerSaveProblems();
    ~TListenerSaveProblems();
    TListenerSaveProblems(const TListenerSaveProblems &) = delete;
    TListenerSaveProblems &operator=(const TListenerSaveProblems &) = delete;

    QStringList Problems() const { return m_problems; }
    // Adds the problem to the gathering under way on this thread; logs it
    // at Error when there is none. The text must not hold a secret.
    static void Report(const QString &text);

private:
    QStringList m_problems;
    TListenerSaveProblems *m_outer;
};

// One line of a command text: the word before the first blank and the rest.
struct TListenerCommand {
    QString word;
    QString argument;
    bool operator==(const TListenerCommand &) const = default;
};

class TPnListenerBase {
public:
    explicit TPnListenerBase(TPnListenerMessenger *messenger);
    virtual ~TPnListenerBase() = default;
    TPnListenerBase(const TPnListenerBase &) = delete;
    TPnListenerBase &operator=(const TPnListenerBase &) = delete;

    // The name that listeners.cfg and the manager's factory use.
    virtual QString ClassName() const = 0;

    // The element {"<ClassName>": {"name", "description", "enabled", own keys…}}.
    virtual pn::Json SaveToJSON() const;
    // Reads the kind's settings object. Wrong value types throw std::exception.
    virtual void LoadFromJSON(const pn::Json &settings);
    virtual void ClientEvent(const QString &clientId, int code, const QString &name, const QString &param1,
                             const QString &param2, const QString &data);
    virtual void UiReady(const QString &clientId, const QString &ui, int, int, int);
    virtual void UiExit(const QString &clientId, const QString &ui);
    virtual void ClientStatus(const QString &clientId, const QString &name, const QString &status, int code);
    virtual void Start();
    virtual void Stop();
    virtual void Update();

    QString Name() const;
    void setName(const QString &name);
    QString Description() const;
    void setDescription(const QString &description);
    bool Running() const { return m_running.load(); }
    bool Enabled() const { return m_enabled.load(); }
    void setEnabled(bool on) { m_enabled.store(on); }
    bool Error() const { return m_error.load(); }
    // Why the latest attempt (a start, a request) failed, in words the user
    // reads on the listener's row; empty while Error() is false.
    QString ErrorText() const;
    TPnListenerMessenger *Messenger() const { return m_messenger; }

    // Splits at CR, LF or CR LF; the word ends at the first blank. A line
    // without a blank is its own word and argument.
    static QList<TListenerCommand> SplitCommands(const QString &data);
    // A non-empty prefix without any "." gets one appended.
    static QString AdjustPrefix(const QString &prefix);

protected:
    void setRunning(bool on) { m_running.store(on); }
    // Error() follows the latest attempt: set with its reason when it
    // failed, cleared when one succeeds. The reason must not hold a secret.
    void setFailure(const QString &reason);
    void clearFailure();
    std::mutex &SettingsLock() const { return m_settingsLock; }

    // Writes "name", "description", "enabled" into a kind's settings object.
    void SaveBaseKeys(pn::Json &settings) const;
    // Reads one key of the base; false when the key is not a base key.
    bool LoadBaseKey(const std::string &key, const pn::Json &value);
    // Wraps a settings object into the element of this kind.
    pn::Json Element(pn::Json settings) const;

    // Appends names (prefix included) to the variables name file, each with
    // CR LF, UTF-8 without a byte-order mark. Nothing when no folder is
    // set. Throws std::runtime_error when the file can't be written.
    void WriteVariableNames(const QStringList &names) const;

    // Reports through the messenger under this listener's name.
    void SetVariable(const QString &name, const QString &value) const;

private:
    TPnListenerMessenger *m_messenger; // not owned; the manager owns it
    mutable std::mutex m_settingsLock;
    QString m_name;
    QString m_description;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_error{false};
    QString m_errorText; // under m_settingsLock

    friend class TPnListenerManager; // marks a start that failed
};
