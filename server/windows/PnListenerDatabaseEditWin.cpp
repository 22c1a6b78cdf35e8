/*
 * Edits a database listener's settings as one block: Load copies them into the fields, CheckFields
 * tests the two numbers and Write puts the fields back. The base form writes only after
 * CheckFields has returned an empty text.
 */
#include "server/windows/PnListenerDatabaseEditWin.h"
#include "common/TextUtil.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

TPnListenerDatabaseEditForm::TPnListenerDatabaseEditForm(QWidget *parent)
    : TPnListenerEditFormFor(QStringLiteral("DB Settings"), parent)
{
    e_host = addEdit(QStringLiteral("Database Server:"), QStringLiteral("e_host"));
    e_port = addNumberEdit(QStringLiteral("Port:"), QStringLiteral("e_port"));
    e_username = addEdit(QStringLiteral("Username:"), QStringLiteral("e_username"));
    e_password = addSecretEdit(QStringLiteral("Password:"), QStringLiteral("e_password"));
    e_database = addEdit(QStringLiteral("Database:"), QStringLiteral("e_database"));
    e_prefix = addEdit(QStringLiteral("Prefix:"), QStringLiteral("e_prefix"));
    cb_type = addComboBox(QStringLiteral("Database Type:"), QStringLiteral("cb_type"), {QStringLiteral("MySql")});
    mem_sql = addMemo(QStringLiteral("SQL:"), QStringLiteral("mem_sql"));
    e_graph_name = addEdit(QStringLiteral("Graph Name:"), QStringLiteral("e_graph_name"));
    e_graph_variable = addEdit(QStringLiteral("Graph Data Source:"), QStringLiteral("e_graph_variable"));
    e_refresh = addNumberEdit(QStringLiteral("Refresh Timer:"), QStringLiteral("e_refresh"));
}

void TPnListenerDatabaseEditForm::Load(TPnListenerDatabase &listener)
{
    const TPnDatabaseSettings s = listener.Settings();
    e_host->setText(s.Host);
    e_port->setText(QString::number(s.Port));
    e_username->setText(s.User);
    e_password->setText(s.Password);
    e_database->setText(s.Database);
    e_prefix->setText(s.Prefix);
    // The box isn't editable, so setCurrentText selects a matching item and otherwise leaves the
    // selection alone.
    cb_type->setCurrentText(s.DbType);
    // The memo gets plain newlines; Write joins the lines with CRLF again.
    mem_sql->setPlainText(pn::splitLines(s.SqlQuery).join(u'\n'));
    e_graph_name->setText(s.GraphName);
    e_graph_variable->setText(s.GraphVariable);
    e_refresh->setText(QString::number(s.RefreshTimer));
}

QString TPnListenerDatabaseEditForm::CheckFields() const
{
    // The edits let any run of digits through, also none or one too long for an int, so the parse
    // decides here. The port goes first, and only one problem is reported at a time.
    QString error;
    if (!readInteger(e_port, error))
        return error;
    // The value isn't needed: error stays empty on success and holds the message on failure.
    readInteger(e_refresh, error);
    return error;
}

void TPnListenerDatabaseEditForm::Write(TPnListenerDatabase &listener)
{
    // Starting from the current settings keeps the value of any setting that has no control here.
    // The numbers fall back to it too when a field doesn't parse.
    TPnDatabaseSettings s = listener.Settings();
    QString error;
    s.Host = e_host->text();
    s.Port = readInteger(e_port, error).value_or(s.Port);
    s.User = e_username->text();
    s.Password = e_password->text(); // unchanged, a stored one that did not open is kept
    s.Database = e_database->text();
    s.Prefix = e_prefix->text();
    s.DbType = cb_type->currentText();
    s.SqlQuery = pn::joinCrlf(pn::splitLines(mem_sql->toPlainText()));
    s.GraphName = e_graph_name->text();
    s.GraphVariable = e_graph_variable->text();
    s.RefreshTimer = readInteger(e_refresh, error).value_or(s.RefreshTimer);
    listener.setSettings(s);
}
