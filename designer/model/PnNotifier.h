#pragma once
// How the model shows its message boxes ("#011", "#015", "#205", "#287" ...)
// without depending on widgets. The workbench installs a notifier that opens
// a real message box; the default one writes the text to the log.
//
// Messages never open inside a paint: while a TPnDeferredMessages scope is
// alive, texts are queued and shown when the outermost scope ends, each
// distinct text once. UI thread only.
#include <QString>
#include <QStringList>

class TPnNotifier {
public:
    virtual ~TPnNotifier() = default;
    virtual void showMessage(const QString &text) = 0;
};

// Writes each message to the log as an error line.
class TPnLogNotifier : public TPnNotifier {
public:
    void showMessage(const QString &text) override;
};

// Installs the notifier (not owned; it must outlive its use). Null restores
// the logging default.
void SetPnNotifier(TPnNotifier *notifier);
TPnNotifier &PnNotifier();

// Shows the text now, keeps it while a capture is open, or queues it while
// a deferred scope is open.
void PnShowMessage(const QString &text);

// While alive, the messages of the model are kept here, each distinct
// text once and in order, and not shown: the caller shows them itself,
// with more to say. Captures nest; the innermost keeps the texts.
class TPnMessageCapture {
public:
    TPnMessageCapture();
    ~TPnMessageCapture();
    TPnMessageCapture(const TPnMessageCapture &) = delete;
    TPnMessageCapture &operator=(const TPnMessageCapture &) = delete;

    QStringList Texts;

private:
    TPnMessageCapture *m_outer;
};

class TPnDeferredMessages {
public:
    TPnDeferredMessages();
    ~TPnDeferredMessages();
    TPnDeferredMessages(const TPnDeferredMessages &) = delete;
    TPnDeferredMessages &operator=(const TPnDeferredMessages &) = delete;
};
