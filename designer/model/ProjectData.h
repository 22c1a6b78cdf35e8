#pragma once
// Run-time data that all objects of one panel project share: the
// variables, the queue of pending "UI" actions the objects apply at the
// next paint, the object count of the last load or save, and the button
// and value events. Lives on the designer's UI thread.
#include "common/NameValueList.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One queued "UI object.property[.sub]=value" action.
class TObjAction {
public:
    QString ObjectName;  // compared exactly with each object's Name
    QString Property;    // compared in upper case by the objects
    QString SubProperty; // empty when the line has none
    QString Value;       // trimmed
};

// (Name, Key, Action, Status); the raiser decides what each carries.
using TButtonEvent = std::function<void(const QString &name, const QString &key,
                                        const QString &action, bool status)>;

class TProjectDataObject {
public:
    TProjectDataObject() = default;
    TProjectDataObject(const TProjectDataObject &) = delete;
    TProjectDataObject &operator=(const TProjectDataObject &) = delete;

    bool Locked() const { return m_locked; }
    int ActionsCount() const { return int(m_queue.size()); }
    int TotalObjectsCount = 0;
    // Object lists that stopped early ("#015") since the load began; a load
    // that counts any has lost part of its file.
    int LoadErrorCount = 0;
    // What those lists left out, one line each in words: the element that
    // could not be read with the reason, then each element after it.
    QStringList DroppedObjects;

    // name=value lines; names match without letter case.
    pn::NameValueList &VariablesItems() { return m_variables; }
    const pn::NameValueList &VariablesItems() const { return m_variables; }

    // The queued action at index, or null outside 0 .. ActionsCount-1.
    const TObjAction *ActionsItems(int index) const;

    TButtonEvent OnButtonEvent;
    TButtonEvent OnValueEvent;

    void FireButtonEvent(const QString &name, const QString &key, const QString &action, bool status);
    // Sets variable `key` to `value` (an empty value deletes it) unless key
    // is empty, then raises OnValueEvent either way.
    void SetVariableValue(const QString &name, const QString &key, const QString &value, bool status);

    // Parses an action text: "UI obj.prop[.sub]=value" lines are queued,
    // "VAR name=value" lines set variables. Does nothing while Locked.
    void AddActions(const QString &text);
    // Puts variable values in place of "{name}" placeholders.
    QString ReplaceVariables(const QString &text) const;

    void LockActions() { m_locked = true; }
    void ClearActions();

private:
    void parseLine(const QString &line);

    bool m_locked = false;
    pn::NameValueList m_variables;
    std::vector<std::unique_ptr<TObjAction>> m_queue;
};
