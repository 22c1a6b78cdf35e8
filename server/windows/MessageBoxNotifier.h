#pragma once
// The server's notifier as the shipped program uses it: every message goes
// to the log and to standard error, and is shown in a message box.
//
// A box never blocks: it is shown and the caller goes on, so an error in
// start-up can't hold the program before its window and its signal handling
// are up. Callable from any thread; boxes open on the main thread. While a
// box with the same text is still open, the text is not shown again.
//
// A program with a window holds the boxes until that window is on screen:
// one shown before it would end up under it. From then on they open over
// the window, owned by it.
#include "server/core/ServerNotifier.h"

#include <QMessageBox>
#include <QPointer>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class TMessageBoxNotifier final : public TServerNotifier, public std::enable_shared_from_this<TMessageBoxNotifier> {
public:
    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    // Boxes wait (still logged and written to standard error at once) until
    // ShowBoxesOver. Main thread.
    void HoldBoxes() { m_holding = true; }
    // Boxes open over owner from the moment it is first on screen; those
    // held until then open at that moment. Main thread.
    void ShowBoxesOver(QWidget *owner);
    // From now on messages go to the log and standard error only: the
    // program is ending, no loop will show a box, and the display may
    // already be gone.
    void StopBoxes() { m_boxes = false; }

private:
    void show(QMessageBox::Icon icon, const QString &text);
    // Main thread.
    void showBox(QMessageBox::Icon icon, const QString &text);
    void ownerOnScreen();

    std::atomic<bool> m_boxes{true};
    // Main thread only.
    bool m_holding = false;
    QPointer<QWidget> m_owner;
    std::vector<std::pair<QMessageBox::Icon, QString>> m_waiting;
};
