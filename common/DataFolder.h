#pragma once
// The data folder both programs share: "Data" beside the program when that
// folder exists, otherwise $XDG_DATA_HOME/Panelon (~/.local/share/Panelon).
#include "common/Result.h"
#include <QString>

namespace pn {

// Chooses the folder without creating it. appDir is the program's folder.
QString chooseDataFolder(const QString &appDir);
// Chooses the folder for the running program and creates it (user-only
// rights) with its parents.
Result<QString> ensureDataFolder();
// Creates a folder with its parents, readable by the user alone.
Status ensureFolder(const QString &path);

// A name from outside that must stay a plain file name: no '/', '\\' or
// ':', not "." or "..", not empty.
bool isPlainFileName(const QString &name);

} // namespace pn
