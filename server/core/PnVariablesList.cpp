/*
 * Collects name=value lines for the broadcast; names and values lose their line breaks before the
 * lock is taken.
 */
#include "server/core/PnVariablesList.h"

namespace {
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}
} // namespace

void TPnVariablesList::SetVariable(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return;
    const QString n = oneLine(name);
    const QString v = oneLine(value);
    std::lock_guard lock(m_mutex);
    m_list.setValue(n, v);
}

QString TPnVariablesList::TakeText()
{
    // The swap leaves an empty list behind, and the text is built after the lock is released.
    pn::NameValueList taken;
    {
        std::lock_guard lock(m_mutex);
        std::swap(taken, m_list);
    }
    return taken.text();
}

int TPnVariablesList::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_list.count();
}
