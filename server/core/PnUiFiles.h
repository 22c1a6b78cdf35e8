#pragma once
// The files the panel server hands to devices: the UI library
// (uimanager.cfg in the data folder) and the panel files in the ui folder.
// Both are served as their UTF-8 text, a byte-order mark dropped.
#include "common/Result.h"
#include "common/UiLibrary.h"

#include <QString>

namespace pn {

// The path of the panel a device asks for: an empty request means
// defaultUi. Names that are not plain file names (a folder part, "." or
// "..") give an empty path: nothing outside the ui folder is ever served.
QString panelFilePath(const QString &uiFolder, const QString &requested, const QString &defaultUi);

// Text of a file to serve; fails when it is missing or unreadable.
Result<QString> readServedText(const QString &path);

} // namespace pn
