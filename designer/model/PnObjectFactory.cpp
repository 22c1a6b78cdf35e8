/*
 * Keeps one table from class name to creator function, which registration fills and CreatePnObject
 * looks up.
 */
#include "designer/model/PnObjectFactory.h"
#include "common/TextUtil.h"

#include <unordered_map>

namespace {

std::unordered_map<std::string, TPnObjectCreator> &registry()
{
    // Built on the first call, so a registration can never reach the table before it exists.
    static std::unordered_map<std::string, TPnObjectCreator> kinds;
    return kinds;
}

} // namespace

void RegisterPnObjectClass(const QString &className, TPnObjectCreator create)
{
    registry()[pn::toStd(className)] = std::move(create);
}

bool IsPnObjectClassRegistered(const QString &className)
{
    return registry().count(pn::toStd(className)) != 0;
}

std::unique_ptr<TPnCustomObject> CreatePnObject(const std::string &className, TProjectDataObject *projectData)
{
    const auto it = registry().find(className);
    // An empty creator would throw when called, so it counts as unknown.
    if (it == registry().end() || !it->second)
        return nullptr;
    return it->second(projectData);
}
