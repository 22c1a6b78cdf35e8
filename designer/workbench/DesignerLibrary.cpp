/*
 * Turns a saved project into an entry of the UI library and stores it under the panel's file name.
 * Registration runs in a fixed order: read the library, check that the panel file is on disk, put
 * the entry into the copy in memory, write that copy back. A step that fails logs its reason and
 * returns, so nothing is written before all checks have passed. A separate function builds the
 * path for a new panel and refuses unsuitable names.
 */
#include "designer/workbench/DesignerLibrary.h"

#include "common/DataFolder.h"
#include "common/LogFile.h"
#include "common/UiLibrary.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/workbench/MainDataModule.h"

#include <QDir>
#include <QFileInfo>

namespace pn {

Json designerLibraryEntry(const TPnProjectContainer &project, const QString &fileName)
{
    TPnPanelHeader header;
    header.Version = project.Version;
    header.Name = project.Name;
    header.Author = project.Author;
    header.Url = project.Url;
    header.Description = project.Description;
    header.Icon = TMainModule::BitmapToBase64(project.Icon.image());
    Json entry = uiLibraryEntry(header, fileName);
    entry["width"] = project.Width;
    entry["height"] = project.Height;
    return entry;
}

LibraryRegistration registerInUiLibrary(const QString &libraryPath, const TPnProjectContainer &project, bool begin)
{
    const bool missing = !QFileInfo::exists(libraryPath);
    if (missing && !begin) {
        PnLog().Info(QStringLiteral("Manager CFG file not found: ") + libraryPath);
        return LibraryRegistration::NoLibrary;
    }
    // A missing file gets this far only with begin set, since the other case has returned above.
    // Nothing is read then: a default UiLibraryRead, marked as Loaded, takes the same path as a
    // library from disk.
    UiLibraryRead read = missing ? UiLibraryRead() : readUiLibrary(libraryPath);
    if (missing)
        read.state = UiLibraryRead::State::Loaded; // the empty object PnServer would begin with
    switch (read.state) {
    case UiLibraryRead::State::Loaded:
        break;
    case UiLibraryRead::State::NotObject:
        PnLog().Info(QStringLiteral("[JSON Add Pair] ") + read.error);
        return LibraryRegistration::NotObject;
    // This holds with begin set as well: a file that vanishes between the check and the read is
    // reported, not created anew.
    case UiLibraryRead::State::Missing: // gone since the check above
    case UiLibraryRead::State::Unreadable:
        PnLog().Info(QStringLiteral("[Loading Manager JSON] ") + read.error);
        return LibraryRegistration::Unreadable;
    }

    // The key is what a device asks the server for: it must name the panel
    // file that was actually saved, or the entry would list a panel that
    // cannot be served.
    const QFileInfo panel(project.FileName);
    // Only the last part of the path becomes the key: a project saved as "/ui/hall.pnu" is listed
    // as "hall.pnu".
    const QString key = panel.fileName();
    // A project without a file name ends here too, as its key is empty and no such file exists.
    if (!isPlainFileName(key) || !panel.isFile()) {
        PnLog().Info(QStringLiteral("[JSON Add Pair] no saved panel file to register: ") + project.FileName);
        return LibraryRegistration::BadEntry;
    }
    try {
        if (Status put = putUiLibraryEntry(read.library, key, designerLibraryEntry(project, key)); !put) {
            PnLog().Info(QStringLiteral("[JSON Add Pair] ") + put.error());
            return LibraryRegistration::NotObject;
        }
    } catch (const std::exception &e) {
        PnLog().Info(QStringLiteral("[JSON Add Pair] ") + QString::fromUtf8(e.what()));
        return LibraryRegistration::BadEntry;
    }
    if (Status written = writeUiLibrary(libraryPath, read.library); !written) {
        PnLog().Info(QStringLiteral("[JSON Save to file] ") + written.error());
        return LibraryRegistration::WriteFailed;
    }
    return LibraryRegistration::Registered;
}

Result<QString> newLibraryPanelPath(const QString &uiFolder, const QString &projectName)
{
    const QString fileName = projectName + QStringLiteral(".pnu");
    // The bare name is checked as well as the full one, because the suffix can hide a bad name:
    // ".." turns into "...pnu", which no longer means the parent folder. Trimming catches names
    // made of blanks only.
    if (projectName.trimmed().isEmpty() || !isPlainFileName(projectName) || !isPlainFileName(fileName))
        return Result<QString>::failure(QStringLiteral("\"") + projectName
                                        + QStringLiteral("\" can't be the file name of a library UI: use a name "
                                                         "without \"/\", \"\\\" and \":\""));
    return QDir(uiFolder).filePath(fileName);
}

} // namespace pn
