/*
 * Implements the dialog service twice: with blocking Qt dialogs, and with scripted answers taken
 * from queues while the requests are recorded. A notifier scope routes the model's messages into a
 * service for as long as the scope lives. A depth counter, raised and lowered by a second kind of
 * scope, decides whether such a message is shown at once or posted to the event loop.
 */
#include "designer/workbench/DialogService.h"
#include "designer/model/PnNotifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

QString qtFileFilter(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(u'|');
    QStringList filters;
    // Names and patterns come in pairs, and the i + 1 bound drops an unpaired last part.
    // "Images|*.png;*.jpg" becomes "Images (*.png *.jpg)", as Qt separates patterns by spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return filters.join(QStringLiteral(";;"));
}

namespace {

QString runFileDialog(QWidget *parent, const TPnFileDialogSpec &spec, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, spec.Title);
    // Qt's own dialog: it takes the program's look, where a desktop's
    // native one would not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(qtFileFilter(spec.Filter));
    dialog.setDefaultSuffix(spec.DefaultExtension);
    if (!spec.FileName.isEmpty())
        dialog.selectFile(spec.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

bool TPnModalDialogService::Execute(QDialog &dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

void TPnModalDialogService::ShowMessage(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent ? parent : QApplication::activeWindow(), QApplication::applicationName(), text);
}

void TPnModalDialogService::ShowInformation(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent ? parent : QApplication::activeWindow(), QApplication::applicationName(), text);
}

QString TPnModalDialogService::OpenFileName(QWidget *parent, const TPnFileDialogSpec &spec)
{
    return runFileDialog(parent, spec, QFileDialog::AcceptOpen);
}

QString TPnModalDialogService::SaveFileName(QWidget *parent, const TPnFileDialogSpec &spec)
{
    return runFileDialog(parent, spec, QFileDialog::AcceptSave);
}

void TPnModalDialogService::Popup(QMenu &menu, const QPoint &globalPos)
{
    menu.exec(globalPos);
}

bool TPnRecordingDialogService::Execute(QDialog &dialog)
{
    DialogTitles << dialog.windowTitle();
    // Resetting first makes a handler that neither accepts nor rejects count as a cancel, even if
    // the same dialog was accepted in an earlier run.
    dialog.setResult(QDialog::Rejected);
    if (DialogHandlers.empty())
        return false;
    // The handler leaves the queue before it runs: it may open a nested dialog, and that inner
    // Execute must get the next handler, not this one again.
    DialogHandler handler = std::move(DialogHandlers.front());
    DialogHandlers.pop_front();
    handler(dialog);
    return dialog.result() == QDialog::Accepted;
}

// Information texts end up here too, because ShowInformation is not overridden and the base class
// forwards it.
void TPnRecordingDialogService::ShowMessage(QWidget *, const QString &text)
{
    Messages << text;
}

QString TPnRecordingDialogService::OpenFileName(QWidget *, const TPnFileDialogSpec &spec)
{
    FileRequests << spec;
    if (FileAnswers.empty())
        return {};
    QString answer = FileAnswers.front();
    FileAnswers.pop_front();
    return answer;
}

QString TPnRecordingDialogService::SaveFileName(QWidget *parent, const TPnFileDialogSpec &spec)
{
    return OpenFileName(parent, spec);
}

void TPnRecordingDialogService::Popup(QMenu &menu, const QPoint &)
{
    MenusShown << menu.objectName();
    if (MenuHandlers.empty())
        return;
    MenuHandler handler = std::move(MenuHandlers.front());
    MenuHandlers.pop_front();
    handler(menu);
}

namespace {
// A counter and not a flag, since scopes can nest: messages stay queued until the outermost scope
// has ended.
int g_queueDepth = 0;
}

TPnQueuedMessagesScope::TPnQueuedMessagesScope()
{
    ++g_queueDepth;
}

TPnQueuedMessagesScope::~TPnQueuedMessagesScope()
{
    --g_queueDepth;
}

struct TPnDialogNotifierScope::Notifier final : TPnNotifier {
    explicit Notifier(TPnDialogService &d) : dialogs(d) {}
    void showMessage(const QString &text) override
    {
        // Without an application object there is no event loop to post to, so the message is shown
        // directly even inside a scope.
        if (g_queueDepth == 0 || !QCoreApplication::instance()) {
            dialogs.ShowMessage(nullptr, text);
            return;
        }
        // The service may be gone by the time the queue runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = std::weak_ptr<bool>(alive), service = &dialogs, text] {
                // This runs later, from the event loop. If the notifier has been destroyed by
                // then, the weak pointer has expired and the message is dropped without touching
                // the service.
                if (weak.lock())
                    service->ShowMessage(nullptr, text);
            },
            Qt::QueuedConnection);
    }
    TPnDialogService &dialogs;
    // Its value is never read; only its lifetime matters, which ends with the notifier.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

TPnDialogNotifierScope::TPnDialogNotifierScope(TPnDialogService &dialogs) : m_notifier(std::make_unique<Notifier>(dialogs))
{
    SetPnNotifier(m_notifier.get());
}

TPnDialogNotifierScope::~TPnDialogNotifierScope()
{
    // Uninstalls only its own notifier, so one that was installed later stays in place. The
    // destructor body runs before m_notifier is freed, so the global never points at a deleted
    // object through this scope.
    if (&PnNotifier() == m_notifier.get())
        SetPnNotifier(nullptr);
}
