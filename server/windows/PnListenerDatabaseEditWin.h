/*
 * Adds the connection, query, graph and refresh controls of a database listener to the shared
 * listener dialog. Load fills them, CheckFields can refuse a save with a message, and Write stores
 * them.
 */
#pragma once
#include "server/windows/PnListenerEditForm.h"
#include "server/listeners/PnListenerDatabaseObj.h"

class TPnListenerDatabaseEditForm final : public TPnListenerEditFormFor<TPnListenerDatabase> {
public:
    explicit TPnListenerDatabaseEditForm(QWidget *parent = nullptr);

    QLineEdit *e_host = nullptr;
    // Takes digits only; turned into a number when saving.
    QLineEdit *e_port = nullptr;
    QLineEdit *e_username = nullptr;
    QLineEdit *e_password = nullptr; // masked
    QLineEdit *e_database = nullptr;
    QLineEdit *e_prefix = nullptr;
    QComboBox *cb_type = nullptr;
    QPlainTextEdit *mem_sql = nullptr;
    QLineEdit *e_graph_name = nullptr;
    QLineEdit *e_graph_variable = nullptr;
    QLineEdit *e_refresh = nullptr; // minutes

protected:
    void Load(TPnListenerDatabase &listener) override;
    QString CheckFields() const override;
    void Write(TPnListenerDatabase &listener) override;
};
