#pragma once
// The variables set since the last broadcast tick: name=value lines in the
// order the names were first set; names match without letter case and the
// latest spelling wins; an empty value removes the line. Thread-safe; its
// lock is held for nothing but the list itself.
#include "common/NameValueList.h"

#include <QString>
#include <mutex>

class TPnVariablesList {
public:
    // An empty name is ignored. CR and LF in the name or value become
    // blanks: each variable must stay one line of the broadcast.
    void SetVariable(const QString &name, const QString &value);
    // The lines, each ended by CR LF, and an empty list afterwards.
    QString TakeText();
    int Count() const;

private:
    mutable std::mutex m_mutex;
    pn::NameValueList m_list;
};
