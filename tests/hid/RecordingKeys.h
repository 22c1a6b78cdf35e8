#pragma once
// A key output that records what the controller map asks it to type.
#include "server/core/ControllerMap.h"

#include <string>
#include <vector>

class RecordingKeys : public TMapKeyOutput {
public:
    explicit RecordingKeys(std::vector<std::string> &log) : m_log(log) {}
    bool KeyDown(const QString &text) override { return note("down ", text); }
    bool KeyUp(const QString &text) override { return note("up ", text); }
    bool KeyPress(const QString &text) override { return note("press ", text); }

private:
    bool note(const char *what, const QString &text)
    {
        m_log.push_back(what + text.toStdString());
        return true;
    }
    std::vector<std::string> &m_log;
};
