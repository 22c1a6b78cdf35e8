#pragma once
// The variables set since the last broadcast tick, under a lock of their
// own. Nothing else is done while the lock is held.
#include "common/NameValueList.h"

#include <QString>
#include <mutex>

class TServerVariables {
public:
    // Empty name: nothing. Empty value: the name is removed. Otherwise the
    // matching line (any letter case) is replaced in place with the name
    // spelt as given, or a line is appended. CR and LF in the name or the
    // value become blanks.
    void Set(const QString &name, const QString &value);
    // The lines, each followed by CR LF, and an empty list afterwards.
    QString TakeText();
    int Count() const;

private:
    mutable std::mutex m_lock;
    pn::NameValueList m_list;
};
