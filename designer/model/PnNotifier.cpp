#include "designer/model/PnNotifier.h"
#include "common/LogFile.h"

#include <QStringList>
#include <utility>

namespace {

TPnLogNotifier g_logNotifier;
TPnNotifier *g_notifier = nullptr;
int g_deferDepth = 0;
QStringList g_pending;
TPnMessageCapture *g_capture = nullptr;

} // namespace

void TPnLogNotifier::showMessage(const QString &text)
{
    PnLog().Error(text);
}

void SetPnNotifier(TPnNotifier *notifier)
{
    g_notifier = notifier;
}

TPnNotifier &PnNotifier()
{
    return g_notifier ? *g_notifier : g_logNotifier;
}

void PnShowMessage(const QString &text)
{
    if (g_capture) {
        if (!g_capture->Texts.contains(text))
            g_capture->Texts.append(text);
        return;
    }
    if (g_deferDepth > 0) {
        if (!g_pending.contains(text))
            g_pending.append(text);
        return;
    }
    PnNotifier().showMessage(text);
}

TPnDeferredMessages::TPnDeferredMessages()
{
    ++g_deferDepth;
}

TPnDeferredMessages::~TPnDeferredMessages()
{
    if (--g_deferDepth > 0)
        return;
    // Take the list first: a message box may run the event loop, and a paint
    // from there queues into a fresh list.
    const QStringList pending = std::exchange(g_pending, {});
    for (const QString &text : pending) {
        try {
            PnNotifier().showMessage(text);
        } catch (...) {
            // A destructor must not throw; the text has been lost to the user.
        }
    }
}

TPnMessageCapture::TPnMessageCapture() : m_outer(std::exchange(g_capture, this)) {}

TPnMessageCapture::~TPnMessageCapture()
{
    g_capture = m_outer;
}
