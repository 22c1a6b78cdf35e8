#pragma once
// Where the server core's message boxes go. The core has no windows: the
// tray program injects one that shows boxes; the default writes the log.
#include <QString>

class TServerNotifier {
public:
    virtual ~TServerNotifier() = default;
    // A plain message box ("Error creating log file: ...").
    virtual void ShowMessage(const QString &text) = 0;
    // An error that ended a step of start-up (the standard error box).
    virtual void ShowError(const QString &text) = 0;
};

class TLogNotifier : public TServerNotifier {
public:
    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
};
