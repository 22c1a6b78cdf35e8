#include "server/core/ServerVariables.h"

void TServerVariables::Set(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    m_list.setValue(name, value);
}

QString TServerVariables::TakeText()
{
    std::lock_guard lock(m_lock);
    QString text = m_list.text();
    m_list.clear();
    return text;
}

int TServerVariables::Count() const
{
    std::lock_guard lock(m_lock);
    return m_list.count();
}
