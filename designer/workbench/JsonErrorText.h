#pragma once
// The JSON reader reports a syntax error in its own terms
// ("[json.exception.parse_error.101] parse error at line 3, column 7:
// syntax error while parsing value - invalid literal; last read: 'x'").
// Boxes and the log say instead, in words, what is wrong and where.
#include <QString>

// The message with the reader's report, wherever it stands in it, put in
// words with its line and column; other messages come back unchanged.
QString jsonErrorInWords(const QString &message);
