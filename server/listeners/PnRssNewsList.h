#pragma once
// The news items of the RSS listener, all feeds together.
#include <QDateTime>
#include <QString>
#include <vector>

struct TRssNewsListData {
    int Number = 0;
    int ListIndex = 0;
    QString Title;
    QString Description; // LF characters removed, CR kept
    QString Channel;     // the title of the item's channel
    QString ImageFile;   // the channel picture in the cache folder; empty when none
    QDateTime Created;
};

class TRssNewsList {
public:
    int Count() const { return int(m_items.size()); }
    // The item at index, or null past either end.
    const TRssNewsListData *Items(int index) const
    {
        return index >= 0 && index < Count() ? &m_items[size_t(index)] : nullptr;
    }
    TRssNewsListData &Add()
    {
        TRssNewsListData &item = m_items.emplace_back();
        item.ListIndex = Count() - 1;
        item.Created = QDateTime::currentDateTime();
        return item;
    }
    // Appends an item made elsewhere, keeping its creation time.
    void Append(TRssNewsListData &&item)
    {
        item.ListIndex = Count();
        m_items.push_back(std::move(item));
    }
    void Clear() { m_items.clear(); }

private:
    std::vector<TRssNewsListData> m_items;
};
