#pragma once
// The server's notifier as the shipped program uses it: every message goes
// to the log and to standard error, and is shown in a message box.
//
// A box never blocks: it is shown and the caller goes on, so an error in
// start-up can't hold the program before its window and its signal handling
// are up. Callable from any thread; boxes open on the main thread. While a
// box with the same text is still open, the text is not shown again.
#include "server/core/ServerNotifier.h"

#include <atomic>

class TMessageBoxNotifier final : public TServerNotifier {
public:
    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    // From now on messages go to the log and standard error only: the
    // program is ending, no loop will show a box, and the display may
    // already be gone.
    void StopBoxes() { m_boxes = false; }

private:
    std::atomic<bool> m_boxes{true};
};
