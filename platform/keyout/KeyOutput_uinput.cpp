/*
 * Turns key records into Linux input events and writes them to a descriptor, which is either a
 * uinput device set up here or one the caller hands in. The key codes are enabled before the
 * device is created, because the kernel accepts them only until then. The sink owns its descriptor
 * until destruction and remembers no held keys between calls.
 */
#include "platform/keyout/KeyOutput_uinput.h"
#include "platform/keyout/KeyCodeMap.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pn::keyout {

namespace {

// Reads errno, so it has to run before any cleanup call that may overwrite it.
QString errnoText(const char *what)
{
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool setBit(int fd, unsigned long request, int bit)
{
    return ::ioctl(fd, request, bit) == 0;
}

} // namespace

TUinputKeySink::TUinputKeySink(int fd, bool deviceCreated)
    : m_fd(fd), m_deviceCreated(deviceCreated)
{
}

std::unique_ptr<TUinputKeySink> TUinputKeySink::open(const QString &uinputPath, QString *error)
{
    // Close-on-exec matters here: a copy inherited by a started program would keep the virtual
    // keyboard alive after this process ended.
    const int fd = ::open(QFile::encodeName(uinputPath).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText("can't open the uinput device");
        return nullptr;
    }
    // The message is built before close, which may change errno.
    auto fail = [&](const char *what) {
        *error = errnoText(what);
        ::close(fd);
        return nullptr;
    };
    // No EV_REP: the key object does its own repeating, and the kernel's
    // repeat would double it.
    if (!setBit(fd, UI_SET_EVBIT, EV_KEY) || !setBit(fd, UI_SET_EVBIT, EV_SYN))
        return fail("can't enable key events");
    int count = 0;
    const int *keys = allLinuxKeyCodes(&count);
    // The kernel drops events for codes not enabled here, so a code that linuxKeyCode returns has
    // to be in this list to be typed.
    for (int i = 0; i < count; ++i)
        if (!setBit(fd, UI_SET_KEYBIT, keys[i]))
            return fail("can't enable a key");

    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;
    setup.id.product = 0x5577;
    setup.id.version = 1;
    std::strncpy(setup.name, "Panelon virtual keyboard", UINPUT_MAX_NAME_SIZE - 1);
    if (::ioctl(fd, UI_DEV_SETUP, &setup) != 0)
        return fail("can't set up the virtual keyboard");
    if (::ioctl(fd, UI_DEV_CREATE) != 0)
        return fail("can't create the virtual keyboard");
    return std::unique_ptr<TUinputKeySink>(new TUinputKeySink(fd, true));
}

std::unique_ptr<TUinputKeySink> TUinputKeySink::forDescriptor(int fd)
{
    return std::unique_ptr<TUinputKeySink>(new TUinputKeySink(fd, false));
}

TUinputKeySink::~TUinputKeySink()
{
    if (m_fd < 0)
        return;
    // A descriptor handed in is only closed; it has no device of ours to destroy.
    if (m_deviceCreated)
        ::ioctl(m_fd, UI_DEV_DESTROY);
    ::close(m_fd);
}

void TUinputKeySink::SendKeys(const std::vector<KeyRecord> &records)
{
    std::vector<input_event> events;
    events.reserve(records.size() * 2);
    for (const KeyRecord &r : records) {
        const int code = linuxKeyCode(r.virtualKey);
        // Keys without a Linux code are skipped: three records with one unmapped give four events.
        if (code == 0)
            continue;
        input_event key{};
        key.type = EV_KEY;
        key.code = static_cast<unsigned short>(code);
        key.value = r.action == KeyAction::Down ? 1 : r.action == KeyAction::Up ? 0 : 2;
        // A report per record keeps a press and release of one key in the same call apart.
        input_event syn{};
        syn.type = EV_SYN;
        syn.code = SYN_REPORT;
        events.push_back(key);
        events.push_back(syn);
    }
    const char *p = reinterpret_cast<const char *>(events.data());
    size_t left = events.size() * sizeof(input_event);
    // A short write resumes where it stopped; with no events nothing is written.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("uinput write failed: ") + std::strerror(errno));
        }
        p += n;
        left -= size_t(n);
    }
}

} // namespace pn::keyout
