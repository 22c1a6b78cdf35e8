/*
 * Edits an audio listener's folder list as text: Load joins the list into the memo and Write
 * splits it again.
 */
#include "server/windows/PnListenerAudioSettingsWin.h"
#include "common/TextUtil.h"

#include <QPlainTextEdit>

TPnListenerAudioSettingsForm::TPnListenerAudioSettingsForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("Audio Settings"), parent)
{
    MemFolders = addMemo(QStringLiteral("Audio Folders:"), QStringLiteral("MemFolders"));
}

void TPnListenerAudioSettingsForm::Load(TPnListenerAudio &listener)
{
    MemFolders->setPlainText(listener.Folders().join(u'\n'));
}

void TPnListenerAudioSettingsForm::Write(TPnListenerAudio &listener)
{
    QStringList folders;
    // Empty lines are dropped: "a", "" and "b" store two folders, and an empty memo clears the
    // list.
    for (const QString &line : pn::splitLines(MemFolders->toPlainText()))
        if (!line.isEmpty())
            folders.append(line);
    listener.setFolders(folders);
}
