#pragma once
// Work kept when PnDesigner is stopped by a signal (a desktop logout sends
// SIGTERM) while the project has unsaved changes: the project goes to
// "unsaved-work.pnu" in the data folder, never over the user's own file,
// and "unsaved-work.cfg" beside it remembers the project's name, the file
// it stood for (empty for one never saved) and whether it was a library
// panel. The next start offers the copy: open it or discard
// it; closing the question keeps it for the start after. UI thread only.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace pn::recovery {

QString copyPath(const QString &dataFolder);
QString notePath(const QString &dataFolder);

struct Origin {
    QString projectName;
    QString fileName; // the project's own file; empty when it had none
    bool library = false;
};

// Reads the note beside the copy; a missing or unreadable one gives an
// origin without a file, so the recovered project is saved only where the
// user then chooses.
Origin readOrigin(const QString &dataFolder);
// Writes the note (atomically); the copy itself is the project's own save.
bool writeOrigin(const QString &dataFolder, const Origin &origin, QString *error = nullptr);
// Removes the copy and its note.
void discard(const QString &dataFolder);

} // namespace pn::recovery

// The start-up question about a kept copy: "Open" or "Discard". Its close
// box and Escape leave the copy for the next start.
class TPnRecoveryForm final : public QDialog {
public:
    enum class Choice { Later, Open, Discard };

    // projectName and fileName (empty for a project never saved) say whose
    // changes the copy holds.
    TPnRecoveryForm(const QString &projectName, const QString &fileName, QWidget *owner = nullptr);

    Choice Answer = Choice::Later;

    QLabel *lab_message;
    QPushButton *btn_open;
    QPushButton *btn_discard;
};
