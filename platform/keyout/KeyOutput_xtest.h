#pragma once
// Key output through the XTest extension. One display connection per
// sender. X swallows a second press of a held key and repeats held keys on
// its own, so a repeat goes out as a release followed by a press.
#include "common/KeySink.h"

#include <QByteArray>
#include <QString>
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

private:
    explicit TXTestKeySink(_XDisplay *display) : m_display(display) {}
    _XDisplay *m_display;
};

} // namespace pn::keyout
