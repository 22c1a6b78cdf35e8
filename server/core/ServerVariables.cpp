#include "server/core/ServerVariables.h"

namespace {

// Each variable must stay one line of the broadcast.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// What a line is found by: its name as the line reads it (up to the first
// "="), in any letter case.
QString lineKey(const QString &name)
{
    const qsizetype eq = name.indexOf(u'=');
    return (eq < 0 ? name : name.left(eq)).toCaseFolded();
}

QByteArray lineBytes(const QString &name, const QString &value)
{
    return (name + u'=' + value + QStringLiteral("\r\n")).toUtf8();
}

} // namespace

void TServerVariables::Set(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return;
    const QString n = oneLine(name);
    const QString v = oneLine(value);
    std::shared_ptr<const pn::TPnDeflatedPiece> piece;
    if (!v.isEmpty() && (n.size() + v.size()) * 3 >= kSetterCompressesFrom) {
        const QByteArray bytes = lineBytes(n, v);
        if (bytes.size() >= kSetterCompressesFrom)
            piece = std::make_shared<const pn::TPnDeflatedPiece>(pn::deflatePiece(bytes));
    }
    // A name with "=" in it never matches a line, as the line reads its
    // name only up to the first "=".
    const bool findable = !n.contains(u'=');
    const QString key = lineKey(n);

    std::lock_guard lock(m_lock);
    const auto found = findable ? m_index.constFind(key) : m_index.constEnd();
    if (v.isEmpty()) {
        if (found == m_index.constEnd())
            return;
        const int at = found.value();
        m_lines[std::size_t(at)] = Line{{}, {}, {}, true};
        --m_count;
        m_index.erase(found);
        // The next line read under the same name, if any, is found now.
        for (std::size_t i = std::size_t(at) + 1; i < m_lines.size(); ++i)
            if (!m_lines[i].removed && lineKey(m_lines[i].name) == key) {
                m_index.insert(key, int(i));
                break;
            }
        return;
    }
    if (found != m_index.constEnd()) {
        m_lines[std::size_t(found.value())] = Line{n, v, std::move(piece), false};
        return;
    }
    m_lines.push_back(Line{n, v, std::move(piece), false});
    ++m_count;
    if (!m_index.contains(key))
        m_index.insert(key, int(m_lines.size() - 1));
}

std::vector<TServerVariables::Line> TServerVariables::takeLines()
{
    std::vector<Line> lines;
    std::lock_guard lock(m_lock);
    lines.swap(m_lines);
    m_index.clear();
    m_count = 0;
    return lines;
}

QString TServerVariables::TakeText()
{
    QString text;
    for (const Line &line : takeLines())
        if (!line.removed)
            text += line.name + u'=' + line.value + QStringLiteral("\r\n");
    return text;
}

QByteArray TServerVariables::TakeFrame(qint32 type)
{
    const std::vector<Line> lines = takeLines();
    bool large = false;
    for (const Line &line : lines)
        large = large || (!line.removed && line.piece);
    if (!large) {
        QByteArray text;
        for (const Line &line : lines)
            if (!line.removed)
                text += lineBytes(line.name, line.value);
        return pn::encodeFrame(type, text);
    }
    // The small lines between large ones are compressed here, the large
    // ones were when they were set.
    std::vector<pn::TPnDeflatedPiece> small;
    small.reserve(lines.size());
    std::vector<const pn::TPnDeflatedPiece *> pieces;
    QByteArray run;
    const auto endRun = [&] {
        if (run.isEmpty())
            return;
        small.push_back(pn::deflatePiece(run));
        pieces.push_back(&small.back());
        run.clear();
    };
    for (const Line &line : lines) {
        if (line.removed)
            continue;
        if (!line.piece) {
            run += lineBytes(line.name, line.value);
            continue;
        }
        endRun();
        pieces.push_back(line.piece.get());
    }
    endRun();
    return pn::frameOfPieces(type, pieces);
}

int TServerVariables::Count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}
