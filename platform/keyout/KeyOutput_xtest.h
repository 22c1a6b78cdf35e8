#pragma once
// Key output through the XTest extension. X swallows a second press of a
// held key and repeats held keys on its own, so a repeat goes out as a
// release followed by a press.
//
// The display is talked to on a thread of the sink's own: SendKeys only
// queues, so an X server that hangs (stopped, restarting, a frozen session)
// holds up no caller; the server's main loop and its connections go on.
// Keys queued while the X server does not take them are kept up to a bound;
// past it the queue is cut down to what brings the keys to the state the
// callers asked for.
//
// Losing the display (its server ended or restarted, the session switched)
// never ends the program: the loss is logged once, keys sent meanwhile are
// dropped, and later sends try the display again (at most once a second);
// once it answers, keys go there and that is logged too.
#include "common/KeySink.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace pn::keyout {

class TXTestKeySink : public TPnKeySink {
public:
    // Opens the display (empty name: $DISPLAY); null with the reason in
    // *error when there is no display or it lacks XTest.
    static std::unique_ptr<TXTestKeySink> open(const QByteArray &displayName, QString *error);

    // Stops the sending thread; one stuck on an X server that does not
    // answer is cut loose rather than waited for.
    ~TXTestKeySink() override;
    void SendKeys(const std::vector<KeyRecord> &records) override;

    // Waits until every record queued so far went to the X server and the
    // server took it (or was dropped); false after timeoutMs.
    bool waitUntilSent(int timeoutMs) const;

    struct State;

private:
    explicit TXTestKeySink(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace pn::keyout
