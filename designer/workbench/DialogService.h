#pragma once
// Every modal step of the designer (dialogs, file choosers, message boxes,
// context menus) goes through one service, so tests can drive the real
// windows without blocking. The program installs TPnModalDialogService;
// tests install TPnRecordingDialogService and script its answers.
// UI thread only.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class QDialog;
class QMenu;
class QWidget;

struct TPnFileDialogSpec {
    QString Title;
    QString Filter;           // "Name|*.ext|Name|*.ext"
    QString DefaultExtension; // without the dot
    QString FileName;         // proposed name
};

class TPnDialogService {
public:
    virtual ~TPnDialogService() = default;
    // Shows the dialog modally; true when it closed accepted.
    virtual bool Execute(QDialog &dialog) = 0;
    // A box that tells of an error (the error icon).
    virtual void ShowMessage(QWidget *parent, const QString &text) = 0;
    // A box that only informs (the information icon).
    virtual void ShowInformation(QWidget *parent, const QString &text) { ShowMessage(parent, text); }
    // The chosen path, or the empty text when cancelled.
    virtual QString OpenFileName(QWidget *parent, const TPnFileDialogSpec &spec) = 0;
    virtual QString SaveFileName(QWidget *parent, const TPnFileDialogSpec &spec) = 0;
    // Opens the menu at a screen position and returns when it closed.
    virtual void Popup(QMenu &menu, const QPoint &globalPos) = 0;
};

class TPnModalDialogService final : public TPnDialogService {
public:
    bool Execute(QDialog &dialog) override;
    void ShowMessage(QWidget *parent, const QString &text) override;
    void ShowInformation(QWidget *parent, const QString &text) override;
    QString OpenFileName(QWidget *parent, const TPnFileDialogSpec &spec) override;
    QString SaveFileName(QWidget *parent, const TPnFileDialogSpec &spec) override;
    void Popup(QMenu &menu, const QPoint &globalPos) override;
};

// Records what would have been shown and answers from scripts. Execute
// hands the dialog to the next queued handler (which fills its controls
// and clicks its buttons) and reports whether it was accepted; with no
// handler queued the dialog counts as cancelled.
class TPnRecordingDialogService final : public TPnDialogService {
public:
    using DialogHandler = std::function<void(QDialog &)>;
    using MenuHandler = std::function<void(QMenu &)>;

    bool Execute(QDialog &dialog) override;
    void ShowMessage(QWidget *parent, const QString &text) override;
    QString OpenFileName(QWidget *parent, const TPnFileDialogSpec &spec) override;
    QString SaveFileName(QWidget *parent, const TPnFileDialogSpec &spec) override;
    void Popup(QMenu &menu, const QPoint &globalPos) override;

    std::deque<DialogHandler> DialogHandlers;
    std::deque<QString> FileAnswers; // for open and save alike
    std::deque<MenuHandler> MenuHandlers;

    QStringList Messages;
    QStringList DialogTitles; // window titles of the dialogs executed
    QList<TPnFileDialogSpec> FileRequests;
    QStringList MenusShown;   // object names of the menus popped up
};

// Makes the model's message boxes ("#011" ...) go through the service.
class TPnDialogNotifierScope {
public:
    explicit TPnDialogNotifierScope(TPnDialogService &dialogs);
    ~TPnDialogNotifierScope();
    TPnDialogNotifierScope(const TPnDialogNotifierScope &) = delete;
    TPnDialogNotifierScope &operator=(const TPnDialogNotifierScope &) = delete;

private:
    struct Notifier;
    std::unique_ptr<Notifier> m_notifier;
};

// While one is alive (the main window opens one around each mouse handler),
// the model's messages are shown after the current event has been handled,
// never from inside it.
class TPnQueuedMessagesScope {
public:
    TPnQueuedMessagesScope();
    ~TPnQueuedMessagesScope();
    TPnQueuedMessagesScope(const TPnQueuedMessagesScope &) = delete;
    TPnQueuedMessagesScope &operator=(const TPnQueuedMessagesScope &) = delete;
};

// "Name|*.a|Other|*.b" as Qt's filter text "Name (*.a);;Other (*.b)".
QString qtFileFilter(const QString &pipeFilter);
