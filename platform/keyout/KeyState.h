#pragma once
// Where key records leave the keys, for the outputs that keep track of it
// between a connection (or a process) and the next.
#include "common/KeySink.h"

#include <set>
#include <vector>

namespace pn::keyout {

// A record's effect on the set of keys down: a repeat leaves its key down.
inline void applyTo(std::set<int> &down, const KeyRecord &r)
{
    if (r.action == KeyAction::Up)
        down.erase(r.virtualKey);
    else
        down.insert(r.virtualKey);
}

// For an output made anew: the keys the old one may have left down go up
// unless they are wanted down, and the wanted ones go down.
inline std::vector<KeyRecord> lineUpRecords(const std::set<int> &maybeDown, const std::set<int> &wanted)
{
    std::vector<KeyRecord> records;
    for (int key : maybeDown)
        if (!wanted.count(key))
            records.push_back({key, KeyAction::Up});
    for (int key : wanted)
        records.push_back({key, KeyAction::Down});
    return records;
}

} // namespace pn::keyout
