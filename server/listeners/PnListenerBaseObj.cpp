/*
 * Holds what the listener kinds have in common: texts kept under a lock, the shared JSON keys, the
 * file of variable names and the splitting of commands. A value a listener sets goes through
 * SetVariable to the messenger, whose senders all end in the one OnListenerEvent callback, told
 * apart by event code; with no callback set they do nothing. Save problems go to the innermost
 * collector alive on the thread, or else to the log. The event and run hooks are empty here, so a
 * kind overrides just those it needs.
 */
#include "server/listeners/PnListenerBaseObj.h"
#include "common/LogFile.h"
#include "common/TextUtil.h"

#include <QFile>
#include <QDir>
#include <stdexcept>

QString canvasValueFromBytes(const QByteArray &bytes)
{
    // Latin-1 gives each byte the character of the same number, so a picture passes through a text
    // unchanged: 0xFF becomes U+00FF, and canvasBytesFromValue turns it back.
    return QString::fromLatin1(bytes);
}

QByteArray canvasBytesFromValue(const QString &value)
{
    return value.toLatin1();
}

void TPnListenerMessenger::SetVariable(const QString &listener, const QString &name, const QString &value) const
{
    if (OnListenerEvent)
        OnListenerEvent(QString(), listener, EVENT_SET_VARIABLE, name, value);
}

void TPnListenerMessenger::SendCommand(const QString &clientId, const QString &listener, const QString &text) const
{
    if (OnListenerEvent)
        OnListenerEvent(clientId, listener, EVENT_SEND_COMMAND, QString(), text);
}

void TPnListenerMessenger::SendCanvas(const QString &, const QString &listener, const QString &canvasName,
                                      const QByteArray &picture) const
{
    // The client id is dropped, as for a variable; only SendCommand passes one on.
    if (OnListenerEvent)
        OnListenerEvent(QString(), listener, EVENT_CANVAS, canvasName, canvasValueFromBytes(picture));
}

namespace {
thread_local TListenerSaveProblems *t_saveProblems = nullptr;
} // namespace

TListenerSaveProblems::TListenerSaveProblems() : m_outer(t_saveProblems)
{
    // Collectors nest: each remembers the outer one and its destructor puts that back, so they
    // must end in reverse order on the thread that made them, as locals do.
    t_saveProblems = this;
}

TListenerSaveProblems::~TListenerSaveProblems()
{
    t_saveProblems = m_outer;
}

void TListenerSaveProblems::Report(const QString &text)
{
    // Gathered problems are told (and logged) once, as one message.
    if (t_saveProblems)
        t_saveProblems->m_problems.append(text);
    else
        PnLog().Error(text);
}

TPnListenerBase::TPnListenerBase(TPnListenerMessenger *messenger) : m_messenger(messenger) {}

QString TPnListenerBase::Name() const
{
    std::lock_guard lock(m_settingsLock);
    return m_name;
}

void TPnListenerBase::setName(const QString &name)
{
    std::lock_guard lock(m_settingsLock);
    m_name = name;
}

QString TPnListenerBase::Description() const
{
    std::lock_guard lock(m_settingsLock);
    return m_description;
}

void TPnListenerBase::setDescription(const QString &description)
{
    std::lock_guard lock(m_settingsLock);
    m_description = description;
}

QString TPnListenerBase::ErrorText() const
{
    std::lock_guard lock(m_settingsLock);
    return m_errorText;
}

void TPnListenerBase::setFailure(const QString &reason)
{
    {
        std::lock_guard lock(m_settingsLock);
        m_errorText = reason;
    }
    // Raised after the text is stored, so the flag never precedes its reason; clearFailure lowers
    // it first to match.
    m_error.store(true);
}

void TPnListenerBase::clearFailure()
{
    m_error.store(false);
    std::lock_guard lock(m_settingsLock);
    m_errorText.clear();
}

pn::Json TPnListenerBase::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    return Element(std::move(settings));
}

void TPnListenerBase::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    for (auto it = settings.begin(); it != settings.end(); ++it)
        LoadBaseKey(it.key(), it.value());
}

void TPnListenerBase::ClientEvent(const QString &, int, const QString &, const QString &, const QString &, const QString &) {}
void TPnListenerBase::UiReady(const QString &, const QString &, int, int, int) {}
void TPnListenerBase::UiExit(const QString &, const QString &) {}
void TPnListenerBase::ClientStatus(const QString &, const QString &, const QString &, int) {}
void TPnListenerBase::Start() {}
void TPnListenerBase::Stop() {}
void TPnListenerBase::Update() {}

void TPnListenerBase::SaveBaseKeys(pn::Json &settings) const
{
    std::lock_guard lock(m_settingsLock);
    // Reads the members directly, as Name() would take the same lock again.
    settings["name"] = pn::toJson(m_name);
    settings["description"] = pn::toJson(m_description);
    settings["enabled"] = m_enabled.load();
}

bool TPnListenerBase::LoadBaseKey(const std::string &key, const pn::Json &value)
{
    if (key == "name") {
        setName(pn::jsonString(value));
    } else if (key == "description") {
        setDescription(pn::jsonString(value));
    } else if (key == "enabled") {
        setEnabled(pn::jsonBool(value));
    } else {
        // Tells a derived LoadFromJSON that the key is left for it to handle.
        return false;
    }
    return true;
}

pn::Json TPnListenerBase::Element(pn::Json settings) const
{
    pn::Json element = pn::Json::object();
    // The class name is the element's one key, as in {"TPnListenerAudio": {"name": "Audio"}}.
    element[pn::toStd(ClassName())] = std::move(settings);
    return element;
}

void TPnListenerBase::WriteVariableNames(const QStringList &names) const
{
    if (!m_messenger || m_messenger->VariablesFolder.isEmpty())
        return;
    QString text;
    for (const QString &n : names)
        text += n + QStringLiteral("\r\n");
    QFile f(QDir(m_messenger->VariablesFolder).filePath(m_messenger->VariablesFile));
    const QByteArray bytes = text.toUtf8();
    // Appending keeps the names already in the file. A write that takes fewer bytes than given
    // fails like an open that did not succeed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(bytes) != bytes.size())
        throw std::runtime_error(QString(QStringLiteral("can't write ") + f.fileName() + QStringLiteral(": ") + f.errorString()).toStdString());
}

void TPnListenerBase::SetVariable(const QString &name, const QString &value) const
{
    // Name() returns a copy and has let go of the settings lock before the callback runs.
    if (m_messenger)
        m_messenger->SetVariable(Name(), name, value);
}

QList<TListenerCommand> TPnListenerBase::SplitCommands(const QString &data)
{
    QList<TListenerCommand> commands;
    for (const QString &line : pn::splitLines(data)) {
        // Only the first blank splits: "PLAY my song.wav" gives PLAY and "my song.wav". A line
        // without a blank is its own argument, and one that begins with a blank has an empty word.
        const qsizetype blank = line.indexOf(u' ');
        if (blank < 0)
            commands.append({line, line});
        else
            commands.append({line.left(blank), line.mid(blank + 1)});
    }
    return commands;
}

QString TPnListenerBase::AdjustPrefix(const QString &prefix)
{
    // "room" becomes "room.", while "a.b" stays as it is, since a dot anywhere is enough.
    if (!prefix.isEmpty() && !prefix.contains(u'.'))
        return prefix + u'.';
    return prefix;
}
