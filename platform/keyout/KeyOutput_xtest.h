#pragma once
// Key output through the XTest extension. One display connection per
// sender. X swallows a second press of a held key and repeats held keys on
// its own, so a repeat goes out as a release followed by a press.
//
// Losing the display (its server ended or restarted, the session switched)
// never ends the program: the loss is logged once, keys sent meanwhile are
// dropped, and each later send tries the display again; once it answers,
// keys go there and that is logged too.
#include "common/KeySink.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

struct _XDisplay;

namespace pn::keyout {

class TXTestKeySink : public TPnKeySink {
public:
    // Opens the display (empty name: $DISPLAY); null with the reason in
    // *error when there is no display or it lacks XTest.
    static std::unique_ptr<TXTestKeySink> open(const QByteArray &displayName, QString *error);

    ~TXTestKeySink() override;
    void SendKeys(const std::vector<KeyRecord> &records) override;

    // False from the moment the display was lost until it answers again.
    bool connected() const { return m_display != nullptr; }

private:
    TXTestKeySink(_XDisplay *display, QByteArray displayName);
    void watch();
    void drop();

    _XDisplay *m_display;
    QByteArray m_displayName;
    std::atomic<bool> m_lost{false}; // set by Xlib's I/O error path on this display
};

} // namespace pn::keyout
