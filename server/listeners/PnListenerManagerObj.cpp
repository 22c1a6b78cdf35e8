#include "server/listeners/PnListenerManagerObj.h"

#include "common/Json.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

TPnListenerManager::TPnListenerManager()
{
    m_messenger.Name = m_name;
    m_messenger.VariablesFileName = m_variablesFileName;
    m_messenger.OnListenerEvent = [this](const QString &clientId, const QString &listener, int type,
                                         const QString &name, const QString &value) {
        if (m_onListnerEvent)
            m_onListnerEvent(clientId, listener, type, name, value);
    };
}

// The list is empty, so there is nothing to save: writing now would replace
// the user's listeners.cfg with an empty one.
TPnListenerManager::~TPnListenerManager() = default;

QString TPnListenerManager::CacheFolder() const
{
    std::lock_guard lock(m_lock);
    return m_messenger.CacheFolder;
}

void TPnListenerManager::setCacheFolder(const QString &folder)
{
    std::lock_guard lock(m_lock);
    m_messenger.CacheFolder = folder;
}

QString TPnListenerManager::VariablesFolder() const
{
    std::lock_guard lock(m_lock);
    return m_messenger.VariablesFolder;
}

void TPnListenerManager::setVariablesFolder(const QString &folder)
{
    std::lock_guard lock(m_lock);
    m_messenger.VariablesFolder = folder;
}

QString TPnListenerManager::ImagesFolder() const
{
    std::lock_guard lock(m_lock);
    return m_messenger.ImagesFolder;
}

void TPnListenerManager::setImagesFolder(const QString &folder)
{
    std::lock_guard lock(m_lock);
    m_messenger.ImagesFolder = folder;
}

QString TPnListenerManager::LoadedPath() const
{
    std::lock_guard lock(m_lock);
    return m_loadedPath;
}

void TPnListenerManager::LoadFromFile(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        PnLog().Info(QStringLiteral("#047: Can't open file: ") + path);
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_loadedPath = path;
    }
    PnLog().Debug(QStringLiteral("Listeners: Loading from file ") + path);
}

void TPnListenerManager::StartAll()
{
    const QString file = QDir(VariablesFolder()).filePath(m_variablesFileName);
    if (pn::Status s = pn::writeTextFile(file, QString(), pn::Bom::With); !s)
        PnLog().Info(QStringLiteral("Reset Variables File: ") + s.error());
}

void TPnListenerManager::UpdateAll() {}

void TPnListenerManager::ClientEvent(const QString &, int, const QString &, const QString &, const QString &,
                                     const QString &)
{
}

void TPnListenerManager::UiReady(const QString &, const QString &, int, int, int) {}

void TPnListenerManager::UiExit(const QString &, const QString &) {}

void TPnListenerManager::ClientStatus(const QString &, const QString &, const QString &, int) {}

void TPnListenerManager::ObjectData(const QString &clientId, const QString &json)
{
    auto parsed = pn::parseJson(json);
    if (!parsed)
        throw std::runtime_error(pn::toStd(parsed.error()));
    const pn::Json &obj = parsed.value();
    if (!obj.is_object())
        throw std::runtime_error("object data is not a JSON object");
    const QString name = pn::jsonString(obj.at("NAME"));
    const qint64 height = pn::jsonInteger(obj.at("HEIGHT"));
    const qint64 width = pn::jsonInteger(obj.at("WIDTH"));
    try {
        ClientEvent(clientId, CLIENT_OBJECT_DATA, name, QString::number(width), QString::number(height), json);
    } catch (const std::exception &e) {
        PnLog().Error(QStringLiteral("#461 PluginManager ObjectData: ") + QString::fromUtf8(e.what()));
    }
}
