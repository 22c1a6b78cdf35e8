#pragma once
// A sender that only records what it was given, one entry per call. The
// record list is shared so a test can read it after handing the sender to a
// key object.
#include "common/KeySink.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pn::keyout {

class TRecordingKeySink : public TPnKeySink {
public:
    struct Log {
        std::mutex mutex;
        std::vector<std::vector<KeyRecord>> calls;
        bool failNext = false; // the next call throws, as a broken device would

        std::vector<std::vector<KeyRecord>> take()
        {
            std::lock_guard lock(mutex);
            return std::exchange(calls, {});
        }
    };

    explicit TRecordingKeySink(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    void SendKeys(const std::vector<KeyRecord> &records) override
    {
        std::lock_guard lock(m_log->mutex);
        if (m_log->failNext) {
            m_log->failNext = false;
            throw std::runtime_error("recording sink told to fail");
        }
        m_log->calls.push_back(records);
    }

private:
    std::shared_ptr<Log> m_log;
};

} // namespace pn::keyout
