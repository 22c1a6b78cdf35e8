#pragma once
// Loading plug-in libraries and finding their exports.
#include "common/Result.h"

#include <QString>

#include <memory>

namespace pn::platform {

// One loaded library; destroying it frees the library.
class PluginLibrary {
public:
    virtual ~PluginLibrary() = default;
    // The address of an exported symbol, or null when the library has none by that name.
    virtual void *Symbol(const char *name) = 0;
};

class PluginLibraryLoader {
public:
    virtual ~PluginLibraryLoader() = default;
    // Loads the library at that path (never searched for elsewhere); the
    // failure carries the loader's reason.
    virtual Result<std::unique_ptr<PluginLibrary>> Load(const QString &path) = 0;
};

// The program-wide loader (dlopen) unless replaced.
PluginLibraryLoader &pluginLibraryLoader();
// Replaces the program-wide loader (not owned); null restores the default.
void setPluginLibraryLoader(PluginLibraryLoader *loader);

} // namespace pn::platform
