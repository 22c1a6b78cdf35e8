/*
 * Turns action text into shared state: variables, which change as soon as their line is parsed,
 * and queued actions, which stay until ClearActions. AddActions splits the text and hands each
 * line to parseLine; readers then walk the queue by index through ActionsItems. After LockActions
 * new text is dropped whole, VAR lines included, until ClearActions unlocks and empties the queue.
 */
#include "designer/model/ProjectData.h"
#include "common/LogFile.h"
#include "common/TextUtil.h"

const TObjAction *TProjectDataObject::ActionsItems(int index) const
{
    if (index < 0 || index >= int(m_queue.size()))
        return nullptr;
    // The queue keeps ownership. The pointer survives later additions, which move only the owning
    // pointers, but not ClearActions.
    return m_queue[size_t(index)].get();
}

void TProjectDataObject::FireButtonEvent(const QString &name, const QString &key, const QString &action, bool status)
{
    if (OnButtonEvent)
        OnButtonEvent(name, key, action, status);
}

void TProjectDataObject::SetVariableValue(const QString &name, const QString &key, const QString &value, bool status)
{
    // Stored before the event is raised, so a handler that looks the variable up finds the new
    // value.
    if (!key.isEmpty())
        m_variables.setValue(key, value);
    if (OnValueEvent)
        OnValueEvent(name, key, value, status);
}

void TProjectDataObject::AddActions(const QString &text)
{
    if (m_locked)
        return;
    const QStringList lines = pn::splitLines(text);
    for (const QString &line : lines)
        parseLine(line);
}

// Cuts `rest` at the first `sep`: returns the part before it and keeps what
// follows in `rest`. Without `sep` the part is empty and `rest` stays whole.
static QString takeUntil(QString &rest, QChar sep)
{
    const qsizetype at = rest.indexOf(sep);
    if (at < 0)
        return {};
    QString head = rest.left(at);
    rest.remove(0, at + 1);
    return head;
}

void TProjectDataObject::parseLine(const QString &line)
{
    QString rest = line;

    const qsizetype ui = rest.indexOf(QLatin1String("UI "));
    if (ui >= 0) {
        rest.remove(0, ui + 3);
        auto action = std::make_unique<TObjAction>();
        // "UI Lamp.Fill.Color=red" is cut at the first dot, then at the first equals sign: Lamp,
        // Fill.Color, red. The next dot splits Fill from Color.
        action->ObjectName = takeUntil(rest, u'.');
        QString property = takeUntil(rest, u'=');
        action->Value = pn::trimBlanks(rest);
        const qsizetype dot = property.indexOf(u'.');
        if (dot >= 0) {
            action->SubProperty = property.mid(dot + 1);
            action->Property = property.left(dot);
        } else {
            action->Property = property;
        }
        // Copied for the log line, because action is null once it has been moved into the queue.
        const QString objectName = action->ObjectName;
        m_queue.push_back(std::move(action));
        PnLog().Debug(QStringLiteral("Add Action: ") + objectName);
    }

    // A UI line's value may itself hold a VAR line: what is left of the line
    // is searched either way.

    const qsizetype var = rest.indexOf(QLatin1String("VAR "));
    if (var < 0)
        return;
    // "UI A.Text=VAR x=5" therefore queues the value "VAR x=5" and also sets x to 5.
    rest.remove(0, var + 4);
    const QString name = takeUntil(rest, u'=');
    const QString value = pn::trimBlanks(rest);
    if (!name.isEmpty())
        m_variables.setValue(name, value);
    PnLog().Debug(QStringLiteral("Add Variable From Action: ") + name);
}

QString TProjectDataObject::ReplaceVariables(const QString &text) const
{
    if (text.isEmpty())
        return text;
    QString out = text;
    for (int i = 0; i < m_variables.count(); ++i) {
        const QString value = m_variables.valueAt(i);
        // A variable with an empty value leaves its placeholder standing in the text.
        if (value.isEmpty())
            continue;
        // Works in list order on the text so far: with a={b} listed before b=7, "{a}" ends as "7";
        // listed the other way round, it ends as "{b}".
        out.replace(u'{' + m_variables.nameAt(i) + u'}', value, Qt::CaseSensitive);
    }
    return out;
}

void TProjectDataObject::ClearActions()
{
    m_locked = false;
    m_queue.clear();
}
