#include "platform/hid/HidNode.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace pn::hid {

namespace {
constexpr size_t kMaxReportBytes = 16384; // the largest report hidraw hands out
// Reports read per wake-up, so one chatty device cannot starve the loop;
// the notifier fires again for the rest.
constexpr int kReportsPerWake = 64;
} // namespace

HidNode::HidNode(int fd, ReportHandler onReport, ClosedHandler onClosed, QObject *parent)
    : QObject(parent), m_fd(fd), m_onReport(std::move(onReport)), m_onClosed(std::move(onClosed)),
      m_buffer(kMaxReportBytes)
{
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        try {
            readReady();
        } catch (...) {
            // the handlers log their own faults; a report is never worth the loop
        }
    });
}

HidNode::~HidNode()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void HidNode::readReady()
{
    for (int i = 0; i < kReportsPerWake && m_fd >= 0; ++i) {
        const ssize_t got = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (got > 0) {
            if (m_onReport)
                m_onReport(QByteArray(m_buffer.data(), qsizetype(got)));
        } else if (got == 0) {
            closeNode(QStringLiteral("end of file"));
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else {
            closeNode(QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
}

void HidNode::closeNode(const QString &reason)
{
    // We are inside the notifier's own signal: disable it now, free it later.
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
    ::close(m_fd);
    m_fd = -1;
    if (m_onClosed)
        m_onClosed(reason);
}

} // namespace pn::hid
