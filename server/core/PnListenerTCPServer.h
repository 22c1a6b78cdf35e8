#pragma once
// The connected clients of a TCP server, one entry per connection. The
// panel server keeps one list and the TCP listener another.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TSmartIdListData {
public:
    // Written and read by the connection's own thread only.
    QString Name;
    // Set before the entry is attached to its connection, then only read.
    QString ClientId;
    QString PeerIP;
    // Written by the connection's thread, read by senders on other threads.
    std::atomic<bool> LoggedIn{false};
    QDateTime Created = QDateTime::currentDateTime();
    QDateTime Connected = QDateTime::currentDateTime();
};

class TSmartIdList {
public:
    TSmartIdList() = default;
    TSmartIdList(const TSmartIdList &) = delete;
    TSmartIdList &operator=(const TSmartIdList &) = delete;

    // The new entry belongs to the list; it lives until Delete or the
    // list's end.
    TSmartIdListData *Add();
    // Removes and frees the entry found by identity; one not in the list
    // (already deleted, or never added) is ignored.
    void Delete(TSmartIdListData *entry);
    int Count() const;
    // The entry at a position (0 is the oldest), or nullptr out of range.
    TSmartIdListData *Items(int index) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<TSmartIdListData>> m_entries;
};
