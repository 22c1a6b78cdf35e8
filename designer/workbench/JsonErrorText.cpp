/*
 * Rewrites the parse errors of the nlohmann JSON library in plain words. One regular expression
 * takes the position, the reason and the last text read out of the message; the reason is then
 * translated by its opening words, and the found token inside it by a small lookup. A message or
 * reason that fits no known pattern is passed on as it is, so unfamiliar wording is still shown.
 */
#include "designer/workbench/JsonErrorText.h"

#include <QRegularExpression>

namespace {

// Tokens other than these two, such as a quoted bracket, keep the parser's own spelling.
QString tokenInWords(const QString &token)
{
    if (token == QLatin1String("string literal"))
        return QStringLiteral("a text");
    if (token == QLatin1String("number literal"))
        return QStringLiteral("a number");
    return token;
}

// What the reader's reason means to someone who opens the file in an
// editor.
QString reasonInWords(const QString &reason)
{
    const auto starts = [&reason](const char *text) { return reason.startsWith(QLatin1String(text)); };
    if (starts("unexpected end of input"))
        return QStringLiteral("the text ends before the JSON is complete");
    if (starts("invalid literal"))
        return QStringLiteral("there is a word that is no JSON value (texts belong in double quotes; the only bare "
                              "words are true, false and null)");
    if (starts("invalid string: missing closing quote"))
        return QStringLiteral("a text has no closing double quote");
    if (starts("invalid string: control character"))
        return QStringLiteral("a text holds a line break or another control character, which must be written "
                              "as an escape such as \\n");
    if (starts("invalid string: ill-formed UTF-8"))
        return QStringLiteral("a text holds bytes that are not UTF-8");
    // Catches the remaining string errors. It must stay below the three longer tests, which begin
    // with the same words and would never be reached after it.
    if (starts("invalid string"))
        return QStringLiteral("a text has a wrong escape after \\");
    if (starts("invalid number"))
        return QStringLiteral("a number is not written as JSON numbers are");
    // The lazy first group stops at the first "; expected ". From "unexpected number literal;
    // expected ':'" it takes "number literal", and the result reads "there is a number where ':'
    // should be".
    static const QRegularExpression unexpected(QStringLiteral("^unexpected (.+?); expected (.+)$"));
    if (const QRegularExpressionMatch m = unexpected.match(reason); m.hasMatch()) {
        const QString found = tokenInWords(m.captured(1));
        const QString wanted = m.captured(2);
        if (wanted == QLatin1String("end of input"))
            return QStringLiteral("there is more after the end of the JSON: ") + found;
        return QStringLiteral("there is ") + found + QStringLiteral(" where ") + wanted + QStringLiteral(" should be");
    }
    return reason;
}

} // namespace

QString jsonErrorInWords(const QString &message)
{
    // The groups are line, column, reason and last text read. The "syntax error while parsing"
    // part is optional and is left out of the reason. The reason is matched lazily, so it is the
    // closing "$" that stretches it up to "; last read:" or, where that is absent, to the end of
    // the message.
    static const QRegularExpression report(
        QStringLiteral("\\[json\\.exception\\.parse_error\\.\\d+\\] parse error at line (\\d+), column (\\d+): "
                       "(?:syntax error while parsing .+? - )?(.*?)(?:; last read: '(.*)')?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = report.match(message);
    if (!m.hasMatch())
        return message;
    // The reader counts a line break as the start of the next line, at
    // column 0; for the reader of the file it ends the line before.
    const int line = m.captured(1).toInt();
    const int column = m.captured(2).toInt();
    QString where;
    if (column == 0 && line > 1)
        where = QStringLiteral("At the end of line ") + QString::number(line - 1);
    else
        where = QStringLiteral("At line ") + QString::number(line) + QStringLiteral(", column ") + QString::number(column);
    QString words =
        QStringLiteral("it is not valid JSON. ") + where + QStringLiteral(": ") + reasonInWords(m.captured(3));
    // What was read last, without the reader's marks for control characters.
    static const QRegularExpression control(QStringLiteral("<U\\+[0-9A-F]{4}>"));
    // The group is empty when the message names no last text. A fragment of more than 40
    // characters is left out entirely, not shortened; "abc<U+000A>" is shown as "abc".
    if (const QString near = m.captured(4).remove(control).trimmed(); !near.isEmpty() && near.size() <= 40)
        words += QStringLiteral(" (near \u201C") + near + QStringLiteral("\u201D)");
    words += u'.';
    // The pattern is not tied to the start of the message, so text in front of the bracketed tag
    // is kept and put before the new wording.
    return message.left(m.capturedStart(0)) + words;
}
