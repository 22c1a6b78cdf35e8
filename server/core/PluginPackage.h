#pragma once
// Plug-in packages: a ZIP file unpacked into a folder of its own inside the
// plug-in folder, named after the package file without ".zip", and the
// removal of such a folder.
//
// A package comes from outside, so nothing in it may reach beyond its
// folder: entries with absolute paths, drive letters, "..", or links are
// refused, as are packages over the limits below. The package is unpacked
// into a temporary folder beside the plug-in folder and renamed into place
// only when all of it came out, so a refused package leaves nothing behind.
#include "common/Result.h"

#include <QString>

#include <memory>

class TPluginData;
class TPluginManager;

struct TPluginPackageLimits {
    int maxEntries = 10000;
    qint64 maxEntryBytes = qint64(256) * 1024 * 1024;
    qint64 maxTotalBytes = qint64(1024) * 1024 * 1024;
};

// Unpacks every entry of the package into targetFolder, which must not
// exist yet (its parent must).
pn::Status ExtractPluginPackage(const QString &packagePath, const QString &targetFolder,
                                const TPluginPackageLimits &limits = {});

// Unpacks the package into its folder in pluginFolder and adds it to the
// manager. A folder of the same name that holds no loaded plug-in is
// replaced; one that holds a loaded plug-in is refused. A package without
// "manifest.cfg" at its top, or one that does not load (the reason is in
// the log), is refused and leaves nothing behind. The value is the added
// plug-in.
pn::Result<std::shared_ptr<TPluginData>> AddPluginPackage(TPluginManager &manager, const QString &pluginFolder,
                                                          const QString &packagePath,
                                                          const TPluginPackageLimits &limits = {});

// Removes what an interrupted unpack or replacement left: its temporary
// folders in pluginFolder and beside it. Links among them are removed without
// touching what they point to. Run before the plug-ins are loaded.
void RemovePluginPackageLeftovers(const QString &pluginFolder);

// Unloads the plug-in at index and deletes its folder with all it holds.
// Only a direct child of pluginFolder is deleted; a link there is removed
// without touching what it points to.
pn::Status DeletePluginFolder(TPluginManager &manager, const QString &pluginFolder, int index);
