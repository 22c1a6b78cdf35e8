/*
 * Edits the server list and the two times of an RSS listener. The list is shown one server a line
 * and stored as CRLF-ended text, so Load and Write convert between the two forms.
 */
#include "server/windows/PnListenerRssEditWin.h"
#include "common/TextUtil.h"

#include <QLineEdit>
#include <QPlainTextEdit>

TPnListenerRssEditForm::TPnListenerRssEditForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("PnListenerRssEditForm"), parent)
{
    mem_servers = addMemo(QStringLiteral("RSS Servers"), QStringLiteral("mem_servers"));
    e_update = addNumberEdit(QStringLiteral("Server Update (min)"), QStringLiteral("e_update"));
    e_showtime = addNumberEdit(QStringLiteral("Show Time (sec)"), QStringLiteral("e_showtime"));
}

void TPnListenerRssEditForm::Load(TPnListenerRSS &listener)
{
    const TPnRssSettings s = listener.Settings();
    mem_servers->setPlainText(pn::splitLines(s.Servers).join(u'\n'));
    e_update->setText(QString::number(s.UpdateMinutes));
    e_showtime->setText(QString::number(s.ShowSeconds));
}

QString TPnListenerRssEditForm::CheckFields() const
{
    QString error;
    // Returns at once, so the message shown is that of the first bad box from the top.
    if (!readInteger(e_update, error))
        return error;
    readInteger(e_showtime, error);
    return error;
}

void TPnListenerRssEditForm::Write(TPnListenerRSS &listener)
{
    TPnRssSettings s = listener.Settings();
    QString error;
    QString servers;
    // The last line gets its ending too: "a" and "b" are stored as "a\r\nb\r\n".
    for (const QString &line : pn::splitLines(mem_servers->toPlainText()))
        servers += line + QStringLiteral("\r\n");
    s.Servers = servers;
    s.UpdateMinutes = readInteger(e_update, error).value_or(s.UpdateMinutes);
    s.ShowSeconds = readInteger(e_showtime, error).value_or(s.ShowSeconds);
    listener.setSettings(s);
}
