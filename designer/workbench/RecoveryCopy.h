#pragma once
// Work kept when PnDesigner is stopped from outside (a desktop logout, a
// closed terminal) while its panel has unsaved changes.
//
// Each window keeps its work in a copy of its own in the data folder's
// "unsaved-work" folder, never over the panel's own file. A copy is one
// file: the panel as a project file, led by an "unsaved_work" member that
// says what it stands for (the panel's name, its own file, whether it is a
// library panel, when it was kept), so the two can never disagree. Copies
// are written to a temporary file and renamed over.
//
// A copy is held (a lock beside it, dropped by the kernel when its holder
// ends) by the one window that offers it at start or has opened it; no
// other window offers, opens or writes it meanwhile. A new copy always gets
// a fresh name, so a stop never overwrites a copy that waits to be opened.
// A copy lives until the user saves the panel it holds or discards it;
// opening it does not remove it.
//
// An earlier version kept one "unsaved-work.pnu" with a note
// "unsaved-work.cfg" beside it in the data folder: such a pair is turned
// into a copy of this kind when it is first found. UI thread only.
#include "common/Result.h"
#include "common/Json.h"
#include "platform/instance/FileLock.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class TPnProjectContainer;

namespace pn::recovery {

// What a copy stands for.
struct Origin {
    QString projectName;
    QString fileName; // the panel's own file; empty when it had none
    bool library = false;
    QDateTime kept;   // when it was kept
    // What the load of fileName left out, which the panel lacks: saving
    // over that file asks first. Empty when the panel held all of it.
    QStringList leftOut;
};

// "unsaved-work" in the data folder.
QString copiesFolder(const QString &dataFolder);

// Reads what the file says it stands for, from its beginning only. A file
// that is not a copy (not JSON, another kind of file, a damaged lead)
// gives the reason.
Result<Origin> readOrigin(const QString &path);

// Writes the panel (a project document), led by what it stands for, to
// path: a temporary file renamed over it, so a failed write leaves the old
// copy whole. A copy past the project file size limit is refused, as it
// could never be opened.
Status writeCopy(const QString &path, Json panel, const Origin &origin);

// A copy held by this process.
class KeptCopy {
public:
    KeptCopy(QString path, Origin origin, TFileLock lock);
    // Lets go of it; it stays for the next start.
    ~KeptCopy();
    KeptCopy(KeptCopy &&) noexcept = default;
    // Lets go of the copy it held and holds the other's.
    KeptCopy &operator=(KeptCopy &&other) noexcept;

    const QString &path() const { return m_path; }
    const Origin &origin() const { return m_origin; }
    // Writes the panel (a project document) over it, now standing for
    // origin.
    Status write(Json panel, const Origin &origin);
    Status writeProject(TPnProjectContainer &project, const Origin &origin);
    // Removes it (the user saved its work or threw it away) and lets go.
    void discard();

private:
    QString m_path;
    Origin m_origin;
    TFileLock m_lock;
};

// A place for a new copy, under a name no copy has, already held.
Result<KeptCopy> newCopy(const QString &dataFolder);

// What a window finds at start.
struct Claim {
    std::vector<KeptCopy> copies; // held by this window now, oldest first
    int heldElsewhere = 0;        // copies another window holds
    QStringList refused;          // files that are not copies, each with why
};

// Takes every copy no other window holds. An old-style pair is turned into
// a copy first. Files in the folder that are not copies are left as they
// are and named in refused.
Claim claimCopies(const QString &dataFolder);

} // namespace pn::recovery

// The start-up question about kept copies: open one, or discard them. With
// several, a list (list_copies) to pick from: Open takes the one selected,
// Discard every one selected and leaves the question up while copies are
// left. Its close box and Escape leave the rest for the next start.
class TPnRecoveryForm final : public QDialog {
public:
    enum class Choice { Later, Open, Discard };

    explicit TPnRecoveryForm(const QList<pn::recovery::Origin> &copies, QWidget *owner = nullptr);

    Choice Answer = Choice::Later;
    int Opened = -1;      // with Open: the index of the copy to open
    QList<int> Discarded; // indices of the copies to discard, whatever the answer

    QLabel *lab_message;
    QListWidget *list_copies; // hidden with one copy
    QPushButton *btn_open;
    QPushButton *btn_discard;

private:
    void discardSelected();
    void updateButtons();
};
