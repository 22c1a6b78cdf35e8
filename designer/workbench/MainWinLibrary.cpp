// The main window's part in the UI library: the Library button and the
// entry of a library panel kept up to date.
#include "designer/workbench/MainWin.h"

#include "common/DataFolder.h"
#include "common/LogFile.h"
#include "common/UiLibrary.h"
#include "designer/workbench/DesignerLibrary.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/OpenUIWin.h"

#include <QDir>
#include <QFileInfo>

void TMainForm::btn_brows_libraryClick()
{
    TOpenUIForm form(m_module, this);
    if (!form.Execute())
        return;
    if (!ConfirmUnsavedChanges())
        return;
    if (form.NewChosen) {
        // The project is replaced whatever happens next: the old one's
        // library mode must not carry over to it.
        m_libraryMode = false;
        NewProject(QString(), true);
        // Nothing was saved when the name was refused, the save failed or
        // the user kept an existing panel of that name.
        const QString saved = m_project->FileName;
        if (!saved.isEmpty() && QFileInfo(saved).isFile())
            m_libraryMode = true;
        return;
    }
    if (OpenLibraryPanel(form.FileName))
        m_libraryMode = true;
}

bool TMainForm::OpenLibraryPanel(const QString &fileName)
{
    // The name comes from the library file, which anyone may have edited:
    // it must not lead out of the ui folder.
    if (!fileName.isEmpty() && !pn::isPlainFileName(fileName)) {
        PnLog().Error(QStringLiteral("[Open UI] not a plain file name: ") + fileName);
        m_module.Dialogs().ShowMessage(this, QStringLiteral("Can't open \"") + fileName
                                                 + QStringLiteral("\": a library entry must name a file in the ui folder"));
        return false;
    }
    // With nothing chosen this is the ui folder itself, which the project
    // refuses with its "can't open" message.
    const QString path = fileName.isEmpty() ? m_module.UiFolder : QDir(m_module.UiFolder).filePath(fileName);
    return OpenProjectFile(path);
}

bool TMainForm::SaveNewLibraryPanel()
{
    const pn::Result<QString> path = pn::newLibraryPanelPath(m_module.UiFolder, m_project->Name);
    if (!path) {
        PnLog().Error(QStringLiteral("[New UI] ") + path.error());
        m_module.Dialogs().ShowMessage(this, path.error());
        return false;
    }
    if (QFileInfo::exists(*path)) {
        TPnQuestionForm ask(QStringLiteral("Replace"),
                            QStringLiteral("\"") + QFileInfo(*path).fileName()
                                + QStringLiteral("\" is already in the UI library. Replace it?\n"
                                                 "Its file and its library entry are overwritten."),
                            this);
        if (!m_module.Dialogs().Execute(ask))
            return false;
    }
    // PnServer makes the ui folder when it first runs; the designer may
    // come first.
    if (const pn::Status folder = pn::ensureFolder(m_module.UiFolder); !folder) {
        PnLog().Error(QStringLiteral("[New UI] ") + folder.error());
        m_module.Dialogs().ShowMessage(this, folder.error());
        return false;
    }
    const QString previous = m_project->FileName;
    m_project->FileName = *path;
    if (const pn::Status saved = m_project->SaveToFile(*path); !saved) {
        m_project->FileName = previous;
        PnLog().Error(QStringLiteral("[New UI] ") + saved.error());
        m_module.Dialogs().ShowMessage(this, saved.error());
        return false;
    }
    markSaved();
    // A library with no file yet begins with this panel.
    pn::registerInUiLibrary(pn::uiLibraryPath(m_module.DataFolder), *m_project, true);
    return true;
}

bool TMainForm::RegisterInLibrary()
{
    return pn::registerInUiLibrary(pn::uiLibraryPath(m_module.DataFolder), *m_project)
        == pn::LibraryRegistration::Registered;
}
