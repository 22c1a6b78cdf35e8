#pragma once
// Key output through the XTest extension, on one xcb connection of the
// sink's own. X swallows a second press of a held key and repeats held keys
// on its own, so a repeat goes out as a release followed by a press.
//
// The display is talked to on one worker thread of the sink's own: SendKeys
// only queues, so an X server that hangs (stopped, restarting, a frozen
// session) holds up no caller; the server's main loop and its connections go
// on. Keys queued while the X server does not take them are kept up to a
// bound; past it the queue is cut down to what brings the keys to the state
// the callers asked for.
//
// A display that is not there (not yet at start, or lost later: its server
// ended or restarted, the session switched) never ends the program, and no
// process-wide X error handler is involved: failures come back as values on
// the sink's own connection. The sink tries the display again at most once a
// second, each try bounded in time, and keys sent while there is none are
// dropped; losing it and having it again are logged once each.
//
// Local displays and displays given as a numeric address or "localhost" are
// reached; a display named by another host name is not looked up, since a
// name lookup could not be bounded.
#include "common/KeySink.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace pn::keyout {

class TXTestKeySink : public TPnKeySink {
public:
    // How long the end waits for queued keys when nobody says otherwise.
    static constexpr std::chrono::milliseconds kFinishBound{1000};

    // A sink for the display (empty name: $DISPLAY, with the cookie from
    // $XAUTHORITY or ~/.Xauthority). The display need not answer yet. Null,
    // with the reason in *error, only when no display is named or the name
    // can't be used.
    static std::unique_ptr<TXTestKeySink> create(const QByteArray &displayName, QString *error);

    // Finish(kFinishBound) unless Finish ran already.
    ~TXTestKeySink() override;
    void SendKeys(const std::vector<KeyRecord> &records) override;
    // Keys queued so far still go out while the X server takes them, for at
    // most `bound`; then the connection is cut and the worker joined.
    void Finish(std::chrono::milliseconds bound) override;

    // Waits until every record queued so far went to the X server and the
    // server took it (or was dropped); false after timeoutMs.
    bool waitUntilSent(int timeoutMs) const;

    struct State;

private:
    explicit TXTestKeySink(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    std::thread m_worker;
};

} // namespace pn::keyout
