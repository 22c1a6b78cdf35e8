#pragma once
// Chooses where synthesised keys go: a virtual keyboard through uinput when
// the device can be written (works on Wayland and X11 alike; the kernel lets
// go of its keys when the program ends, however it ends), otherwise the
// XTest extension of the X display named by DISPLAY (also when it does not
// answer yet: it is tried again until it does), otherwise nowhere. The
// choice is logged once per process; a missing output turns key output off
// and nothing else.
//
// PN_KEY_OUTPUT=xtest in the environment leaves the virtual keyboard aside
// even where it could be made: tests watch the keys on an X display of
// their own, and the machine's real input stays untouched by them.
#include "common/KeySink.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace pn::keyout {

struct KeyOutputOptions {
    QString uinputPath = QStringLiteral("/dev/uinput");
    QByteArray displayName; // empty: $DISPLAY
    // XTest keys are typed by this program started as a key output process
    // of the caller's (KeyOutput_process.h), which lets go of them when the
    // caller ends, a crash included; empty: from the caller's own process.
    // "/proc/self/exe" is the running program.
    QString keyProcessProgram;
};

// A new sender (it holds its own device or display connection); null when
// no output is available.
std::unique_ptr<TPnKeySink> createKeySink(const KeyOutputOptions &options = {});

} // namespace pn::keyout
