#pragma once
// Key output through a virtual keyboard made with /dev/uinput. Each record
// becomes an EV_KEY event (1 down, 0 up, 2 repeat: the kernel drops a second
// press of a key that is down) followed by SYN_REPORT; all events of one
// step go out in one write.
#include "common/KeySink.h"

#include <QString>
#include <memory>

namespace pn::keyout {

class TUinputKeySink : public TPnKeySink {
public:
    // Creates the virtual keyboard on the uinput device; null with the
    // reason in *error when that fails.
    static std::unique_ptr<TUinputKeySink> open(const QString &uinputPath, QString *error);
    // Writes the events to an already open descriptor (a pipe in tests);
    // takes ownership of fd.
    static std::unique_ptr<TUinputKeySink> forDescriptor(int fd);

    ~TUinputKeySink() override;
    void SendKeys(const std::vector<KeyRecord> &records) override;

private:
    TUinputKeySink(int fd, bool deviceCreated);
    int m_fd;
    bool m_deviceCreated;
};

} // namespace pn::keyout
