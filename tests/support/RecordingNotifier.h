#pragma once
// Keeps the message boxes the server core would show.
#include "server/core/ServerNotifier.h"

#include <vector>

namespace pntest {

class RecordingNotifier : public TServerNotifier {
public:
    void ShowMessage(const QString &text) override { messages.push_back(text); }
    void ShowError(const QString &text) override { errors.push_back(text); }
    std::vector<QString> messages;
    std::vector<QString> errors;
};

} // namespace pntest
