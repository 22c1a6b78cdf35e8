#include "server/core/ServerVariables.h"

namespace {
// Each variable must stay one line of the broadcast.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}
} // namespace

void TServerVariables::Set(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return;
    const QString n = oneLine(name);
    const QString v = oneLine(value);
    std::lock_guard lock(m_lock);
    m_list.setValue(n, v);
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
