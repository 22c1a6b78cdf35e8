#pragma once
// Key output through the XTest extension, on one xcb connection of the
// sink's own. X swallows a second press of a held key and repeats held keys
// on its own, so a repeat goes out as a release followed by a press.
//
// The display is talked to on one worker thread of the sink's own: SendKeys
// only queues, so an X server that hangs (stopped, restarting, a frozen
// session) holds up no caller; the server's main loop and its connections go
// on. Keys queued while the X server does not take them are kept up to a
// bound; past it the queue is reduced to what brings the keys to the state
// the callers asked for.
//
// A display that is not there (not yet at start, or lost later: its server
// ended or restarted, the session switched) never ends the program, and no
// process-wide X error handler is involved: failures come back as values on
// the sink's own connection. The sink tries the display again at most once a
// second, each try bounded in time (XDisplayConnect.h). Strokes sent while
// there is no display are not typed later, but where they leave the keys
// counts: once a display answers again, keys the X server may still hold
// down for the sink that no caller wants down go up, and keys the callers
// hold go down.
#include "common/KeySink.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace pn::keyout {

// Where key output says what happened to its display: error is set for a
// line of the error level. Called on the sink's threads; empty: the
// program's log.
using KeyOutputLog = std::function<void(bool error, const QString &text)>;

// Records the sink's worker reads for itself, so a record goes from a
// descriptor to the X server with no hop through another thread: whenever fd
// is readable, the worker calls read, which hands what it read over through
// SendKeys (on the worker's thread; callers must still come one at a time)
// and returns false once the feed has ended. The worker then stops
// watching fd. A feed the worker is not reading (while a connection is set
// up, at most that attempt's bound) waits in its descriptor.
struct KeyFeed {
    int fd = -1;
    std::function<bool()> read;
};

class TXTestKeySink : public TPnKeySink {
public:
    // How long the end waits for queued keys when nobody says otherwise.
    static constexpr std::chrono::milliseconds kFinishBound{1000};

    // A sink for the display (empty name: $DISPLAY, with the cookie from
    // $XAUTHORITY or ~/.Xauthority). The display need not answer yet. Null,
    // with the reason in *error, only when no display is named or the name
    // can't be used.
    static std::unique_ptr<TXTestKeySink> create(const QByteArray &displayName, QString *error,
                                                 KeyOutputLog log = {}, KeyFeed feed = {});

    // Finish(kFinishBound) unless Finish ran already.
    ~TXTestKeySink() override;
    void SendKeys(const std::vector<KeyRecord> &records) override;
    // Keys queued so far still go out while the X server takes them, for at
    // most `bound`: once the end came, what is queued is written to the X
    // server before any more waiting for its answers, so a server stopped
    // for a moment finds the releases waiting when it runs again within the
    // bound. Then the connection is severed and the worker joined.
    void Finish(std::chrono::milliseconds bound) override;

    // Waits until every record queued so far went to the X server and the
    // server took it (or was dropped); false after timeoutMs.
    bool waitUntilSent(int timeoutMs) const;

    // The queue the callers fill, the X connection and the worker's loop
    // that empties one into the other.
    struct XTestWorker;

private:
    explicit TXTestKeySink(std::unique_ptr<XTestWorker> worker);
    std::unique_ptr<XTestWorker> m_worker;
    std::thread m_thread;
};

} // namespace pn::keyout
