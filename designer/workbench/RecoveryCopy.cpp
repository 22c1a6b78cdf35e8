#include "designer/workbench/RecoveryCopy.h"
#include "common/LogFile.h"
#include "designer/workbench/DialogBar.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace pn::recovery {

namespace {
const QString kName = QStringLiteral("name");
const QString kFile = QStringLiteral("file");
const QString kLibrary = QStringLiteral("library");
} // namespace

QString copyPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("unsaved-work.pnu"));
}

QString notePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("unsaved-work.cfg"));
}

Origin readOrigin(const QString &dataFolder)
{
    TPnSettings note;
    if (!note.LoadFromFile(notePath(dataFolder)))
        return {};
    return {note.ReadString(kName, QString()), note.ReadString(kFile, QString()), note.ReadBool(kLibrary)};
}

bool writeOrigin(const QString &dataFolder, const Origin &origin, QString *error)
{
    TPnSettings note;
    // A line break would split the line and end the value early.
    const auto oneLine = [](QString text) { return text.replace(u'\r', u' ').replace(u'\n', u' '); };
    note.WriteString(kName, oneLine(origin.projectName));
    // A path with a line break can't be kept: the copy is then saved only
    // where the user chooses.
    if (!origin.fileName.contains(u'\n') && !origin.fileName.contains(u'\r'))
        note.WriteString(kFile, origin.fileName);
    note.WriteBool(kLibrary, origin.library);
    const pn::Status s = note.SaveToFile(notePath(dataFolder));
    if (!s && error)
        *error = s.error();
    return bool(s);
}

void discard(const QString &dataFolder)
{
    QFile::remove(copyPath(dataFolder));
    QFile::remove(notePath(dataFolder));
}

} // namespace pn::recovery

TPnRecoveryForm::TPnRecoveryForm(const QString &projectName, const QString &fileName, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("RecoveryForm"));
    setWindowTitle(QStringLiteral("Unsaved Work"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QString whose = QStringLiteral("\"") + projectName + QStringLiteral("\"");
    whose += fileName.isEmpty() ? QStringLiteral(" (never saved)") : QStringLiteral(" (") + fileName + u')';
    lab_message = QuestionMessage(QStringLiteral("PnDesigner was stopped before the changes to ") + whose
                                      + QStringLiteral(" were saved. A copy of them was kept.\n\n"
                                                       "Open the copy to go on with them, or discard it?"),
                                  this);
    layout->addWidget(lab_message, 1);

    QWidget *bar = QuestionBar(this);
    auto *row = static_cast<QHBoxLayout *>(bar->layout());
    btn_open = new QPushButton(QStringLiteral("Open"), bar);
    btn_open->setObjectName(QStringLiteral("btn_open"));
    btn_discard = new QPushButton(QStringLiteral("Discard"), bar);
    btn_discard->setObjectName(QStringLiteral("btn_discard"));
    row->addWidget(btn_open);
    row->addStretch(1);
    row->addWidget(btn_discard);
    layout->addWidget(bar);
    // A stray Return must not throw the work away.
    ReturnPressesNoButton(this);

    connect(btn_open, &QPushButton::clicked, this, [this] {
        Answer = Choice::Open;
        accept();
    });
    connect(btn_discard, &QPushButton::clicked, this, [this] {
        Answer = Choice::Discard;
        accept();
    });
}

// ---------------------------------------------------------------- the main window's part

bool TMainForm::KeepUnsavedWork()
{
    CommitPanelEdits();
    if (!m_modified)
        return true;
    const QString folder = m_module.DataFolder;
    if (folder.isEmpty()) {
        PnLog().Error(QStringLiteral("[Unsaved work] no data folder: the unsaved changes are lost"));
        return false;
    }
    const QString copy = pn::recovery::copyPath(folder);
    // Beside the project's own file, never over it; the project keeps its
    // file name.
    pn::Status saved;
    try {
        saved = m_project->SaveToFile(copy);
    } catch (const std::exception &e) {
        saved = pn::Status::failure(QString::fromUtf8(e.what()));
    }
    if (!saved) {
        PnLog().Error(QStringLiteral("[Unsaved work] ") + saved.error());
        return false;
    }
    // A project opened from the copy itself stands for no file of the
    // user's: Save then asks where it goes.
    const bool isTheCopy = QFileInfo(m_project->FileName) == QFileInfo(copy);
    const QString own = isTheCopy ? QString() : m_project->FileName;
    QString error;
    if (!pn::recovery::writeOrigin(folder, {m_project->Name, own, m_libraryMode && !isTheCopy}, &error))
        PnLog().Error(QStringLiteral("[Unsaved work] ") + error);
    PnLog().Info(QStringLiteral("[Unsaved work] the unsaved changes to \"") + m_project->Name
                 + QStringLiteral("\" were kept in ") + copy);
    return true;
}

void TMainForm::OfferUnsavedWork()
{
    const QString folder = m_module.DataFolder;
    if (folder.isEmpty() || !QFileInfo(pn::recovery::copyPath(folder)).isFile())
        return;
    const pn::recovery::Origin origin = pn::recovery::readOrigin(folder);
    TPnRecoveryForm ask(origin.projectName, origin.fileName, this);
    m_module.Dialogs().Execute(ask);
    switch (ask.Answer) {
    case TPnRecoveryForm::Choice::Later:
        return;
    case TPnRecoveryForm::Choice::Discard:
        pn::recovery::discard(folder);
        PnLog().Info(QStringLiteral("[Unsaved work] the kept copy was discarded"));
        return;
    case TPnRecoveryForm::Choice::Open:
        break;
    }
    if (!ConfirmUnsavedChanges())
        return;
    // A copy that does not open whole stays for another try; the load has
    // said why.
    if (!OpenProjectFile(pn::recovery::copyPath(folder)))
        return;
    // The project is again the one that was stopped: its own file (saved
    // there only when the user saves), its library entry, and unsaved.
    m_project->FileName = origin.fileName;
    m_libraryMode = origin.library && !origin.fileName.isEmpty();
    refreshFileLabels();
    markModified();
    // The window holds the work now; another signal keeps it anew.
    pn::recovery::discard(folder);
    PnLog().Info(QStringLiteral("[Unsaved work] the kept copy of \"") + m_project->Name + QStringLiteral("\" was opened"));
}
