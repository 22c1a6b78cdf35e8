#pragma once
// One open hidraw node, read on the thread that owns it whenever the node
// has data. Each read gives one whole report.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace pn::hid {

class HidNode : public QObject {
    Q_OBJECT
public:
    using ReportHandler = std::function<void(const QByteArray &report)>;
    using ClosedHandler = std::function<void(const QString &reason)>;

    // Takes ownership of fd, which must be non-blocking. The handlers run on
    // this object's thread and must not delete the node.
    HidNode(int fd, ReportHandler onReport, ClosedHandler onClosed, QObject *parent = nullptr);
    ~HidNode() override;

    // False once the node reached its end or failed: it is closed then and
    // never read again, so a vanished device costs nothing.
    bool isOpen() const { return m_fd >= 0; }

private:
    void readReady();
    void closeNode(const QString &reason);

    int m_fd = -1;
    ReportHandler m_onReport;
    ClosedHandler m_onClosed;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<char> m_buffer;
};

} // namespace pn::hid
