#pragma once
#include "platform/plugins/PluginLibrary.h"

namespace pn::platform {

// dlopen with every symbol bound at load, kept out of the global namespace
// so two plug-ins' exports never clash.
class DlopenLibraryLoader final : public PluginLibraryLoader {
public:
    Result<std::unique_ptr<PluginLibrary>> Load(const QString &path) override;
};

} // namespace pn::platform
