/*
 * Keeps the program-wide plug-in loader in an atomic pointer: while it is null, callers get a
 * dlopen loader that the first call builds.
 */
#include "platform/plugins/PluginLibrary.h"
#include "platform/plugins/PluginLibrary_dlopen.h"

#include <atomic>

namespace pn::platform {

namespace {
std::atomic<PluginLibraryLoader *> g_loader{nullptr};
}

PluginLibraryLoader &pluginLibraryLoader()
{
    static DlopenLibraryLoader dlopenLoader;
    PluginLibraryLoader *replaced = g_loader.load();
    return replaced ? *replaced : dlopenLoader;
}

void setPluginLibraryLoader(PluginLibraryLoader *loader)
{
    g_loader.store(loader);
}

} // namespace pn::platform
