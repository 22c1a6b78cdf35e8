#pragma once
#include <QString>

// The server's yes/no question, shown modally. Caption "Ask me?" unless one
// is given; true when the user chose "Yes".
bool AskQuestion(const QString &message, const QString &caption = QString());
