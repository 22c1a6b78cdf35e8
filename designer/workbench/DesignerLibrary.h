#pragma once
// PnDesigner's side of the UI library (uimanager.cfg): the entry it writes
// for a library panel after each save, and the file a new library panel
// gets in the ui folder. The library file is only ever read and written
// through common/UiLibrary.h, the same code PnServer uses, so both
// programs agree on its bytes.
//
// The designer updates the library PnServer has created; it makes the file
// only when a new library panel begins a library that has none yet. Every
// failure leaves the file as it was and is logged.
// UI thread only.
#include "common/Json.h"
#include "common/Result.h"

#include <QString>

class TPnProjectContainer;

namespace pn {

enum class LibraryRegistration {
    Registered,
    NoLibrary,   // uimanager.cfg does not exist
    Unreadable,  // it could not be read or parsed
    NotObject,   // it is JSON but not an object
    BadEntry,    // the project has no saved file that could be listed
    WriteFailed, // the new file could not be written
};

// The entry for the project saved as fileName: the library's ten keys in
// their order, "width" and "height" as JSON numbers (PnServer writes them as
// strings; readers take both).
Json designerLibraryEntry(const TPnProjectContainer &project, const QString &fileName);

// Adds the entry of the project's saved file to the library at libraryPath,
// or replaces the entry of that file name and moves it to the end. The
// other members keep their place and their bytes. A missing library is
// NoLibrary, unless begin is set: the file is then made with this entry.
LibraryRegistration registerInUiLibrary(const QString &libraryPath, const TPnProjectContainer &project,
                                        bool begin = false);

// Where a new library panel named projectName is saved: uiFolder joined
// with the name and ".pnu". Refused unless the name is a plain file name
// ("." and ".." are not) that is not blank, so the file stays inside uiFolder.
Result<QString> newLibraryPanelPath(const QString &uiFolder, const QString &projectName);

} // namespace pn
