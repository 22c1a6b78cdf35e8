/*
 * Owns the client entries in order of arrival under one mutex, which guards the list itself and
 * not the entries' fields.
 */
#include "server/core/PnListenerTCPServer.h"

#include <algorithm>

TSmartIdListData *TSmartIdList::Add()
{
    auto entry = std::make_unique<TSmartIdListData>();
    TSmartIdListData *raw = entry.get();
    std::lock_guard lock(m_mutex);
    // Growth of the vector moves only the owning pointers, so raw stays valid.
    m_entries.push_back(std::move(entry));
    return raw;
}

void TSmartIdList::Delete(TSmartIdListData *entry)
{
    std::unique_ptr<TSmartIdListData> freed; // freed after the lock is let go
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto &e) { return e.get() == entry; });
        if (it == m_entries.end())
            return;
        freed = std::move(*it);
        // Later entries move down: with three, deleting index 1 puts the old 2 at 1.
        m_entries.erase(it);
    }
}

int TSmartIdList::Count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

TSmartIdListData *TSmartIdList::Items(int index) const
{
    std::lock_guard lock(m_mutex);
    // The list may have shrunk since the caller's Count.
    if (index < 0 || index >= int(m_entries.size()))
        return nullptr;
    return m_entries[std::size_t(index)].get();
}
