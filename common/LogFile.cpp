#include "common/LogFile.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds an exclusive advisory lock on an open file for its lifetime, so a
// second program writing the same log waits its turn instead of mixing lines.
class FileLock {
public:
    explicit FileLock(int fd) : m_fd(fd)
    {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FileLock() { ::flock(m_fd, LOCK_UN); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

thread_local TPnLogGate *t_gate = nullptr;
thread_local bool t_doorLines = false;
thread_local TPnLogLaterScope *t_later = nullptr;

void appendHex(QString &out, char kind, unsigned value, int digits)
{
    out += u'\\';
    out += QLatin1Char(kind);
    out += QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

} // namespace

TPnLogGateScope::TPnLogGateScope(TPnLogGate *gate) : m_previous(t_gate)
{
    t_gate = gate;
}

TPnLogGateScope::~TPnLogGateScope()
{
    t_gate = m_previous;
}

TPnLogDoorScope::TPnLogDoorScope() : m_previous(t_doorLines)
{
    t_doorLines = true;
}

TPnLogDoorScope::~TPnLogDoorScope()
{
    t_doorLines = m_previous;
}

TPnLogLaterScope::TPnLogLaterScope() : m_previous(t_later)
{
    t_later = this;
}

TPnLogLaterScope::~TPnLogLaterScope()
{
    t_later = m_previous;
    // Written now, or kept by the scope around this one.
    for (const Line &line : m_lines)
        line.file->put(TPnLogFile::Kind(line.kind), line.text);
}

QString TPnLogFile::guardText(const QString &text)
{
    QString out;
    out.reserve(qMin(text.size(), kMaxTextChars) + 16);
    qsizetype i = 0;
    for (; i < text.size() && out.size() < kMaxTextChars; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c < 0x20 || c == 0x7F)
            appendHex(out, 'x', c, 2);
        // C1 controls (NEL among them) and the Unicode line and paragraph
        // separators end a line for some readers.
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            appendHex(out, 'u', c, 4);
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (QChar::isSurrogate(c))
            appendHex(out, 'u', c, 4); // a lone half would not survive UTF-8
        else
            out += text[i];
    }
    if (i < text.size())
        out += QStringLiteral(" [... %1 more characters cut]").arg(text.size() - i);
    return out;
}

QString TPnLogFile::FileName() const
{
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

void TPnLogFile::setFileName(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_fileName = path;
}

void TPnLogFile::setClock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

QDateTime TPnLogFile::now() const
{
    std::lock_guard lock(m_mutex);
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString TPnLogFile::timeStamp(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    QString stamp = QStringLiteral("%1-%2-%3")
                        .arg(d.year(), 4, 10, QLatin1Char('0'))
                        .arg(d.month(), 2, 10, QLatin1Char('0'))
                        .arg(d.day(), 2, 10, QLatin1Char('0'));
    // The standard date-and-time text leaves the time out at exactly midnight.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0 && t.msec() == 0)
        return stamp;
    return stamp + QStringLiteral(" %1:%2:%3")
                       .arg(t.hour(), 2, 10, QLatin1Char('0'))
                       .arg(t.minute(), 2, 10, QLatin1Char('0'))
                       .arg(t.second(), 2, 10, QLatin1Char('0'));
}

void TPnLogFile::WriteLine(const QString &text)
{
    put(Plain, text);
}

void TPnLogFile::Info(const QString &text)
{
    put(Information, text);
}

void TPnLogFile::Debug(const QString &text)
{
    if (!m_debugEnabled.load())
        return;
    Info(text);
}

void TPnLogFile::Error(const QString &text)
{
    put(Failure, text);
}

void TPnLogFile::put(Kind kind, const QString &text)
{
    try {
        if (TPnLogLaterScope *later = t_later) {
            later->m_lines.push_back({this, kind, text});
            return;
        }
        switch (kind) {
        case Plain:
            write(timeStamp(now()) + QStringLiteral(": ") + guardText(pn::trimBlanks(text)));
            break;
        case Information:
            write(pn::trimBlanksRight(QString(timeStamp(now()) + QStringLiteral(": ") + guardText(pn::trimBlanksRight(text)))));
            break;
        case Failure:
            write(pn::trimBlanksRight(QString(timeStamp(now()) + QStringLiteral("[ERROR] ") + guardText(pn::trimBlanksRight(text)))));
            break;
        }
    } catch (...) {
    }
}

void TPnLogFile::write(const QString &line)
{
    if (TPnLogGate *gate = t_gate) {
        // Asked before the file's lock is taken: the gate has a lock of its own.
        QString note;
        const bool pass = gate->admit(line.toUtf8().size() + 2, t_doorLines ? TPnLogShare::Door : TPnLogShare::General, note);
        if (!note.isEmpty())
            append(timeStamp(now()) + QStringLiteral(": ") + guardText(note));
        if (!pass)
            return;
    }
    append(line);
}

void TPnLogFile::append(const QString &line)
{
    std::lock_guard lock(m_mutex);
    if (pn::trimBlanks(m_fileName).isEmpty())
        return;
    const QByteArray path = QFile::encodeName(m_fileName);
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    const qint64 rotateAt = m_rotateAtBytes.load();
    int fd = -1;
    std::optional<FileLock> fileLock;
    // Another program may have replaced the file (the switch to UTF-8, a
    // rotation) while we waited for the lock: then the lock is on a file
    // nobody reads.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        fileLock.emplace(fd);
        struct stat held {}, named {};
        const bool current = ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0
            && held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (current && !(rotateAt > 0 && held.st_size > 0 && held.st_size + bytes.size() > rotateAt))
            break;
        if (current) {
            // Full: this file becomes the older one and the line opens a new one.
            const QByteArray older = QFile::encodeName(rotatedName(m_fileName));
            if (::rename(path.constData(), older.constData()) != 0)
                break; // can't rotate: a line is worth more than the bound
        }
        fileLock.reset();
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        return;
    {
        unsigned char head[4] = {0, 0, 0, 0};
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        const bool unicode = got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
        const bool utf16 = got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF));

        if (unicode || utf16 || isAscii(line)) {
            if (::lseek(fd, 0, SEEK_END) >= 0)
                writeAll(fd, bytes);
        } else {
            // First non-ASCII line: the file becomes UTF-8 with a BOM. The old
            // content is converted and the whole file replaced in one rename,
            // so a failure leaves the old log as it was.
            QByteArray old;
            char buf[65536];
            off_t pos = 0;
            for (;;) {
                const ssize_t n = ::pread(fd, buf, sizeof buf, pos);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    fileLock.reset();
                    ::close(fd);
                    return;
                }
                if (n == 0)
                    break;
                old.append(buf, n);
                pos += n;
            }
            QByteArray content("\xEF\xBB\xBF", 3);
            content.append(pn::decodeText(old).toUtf8());
            content.append(bytes);
            pn::writeFileBytes(m_fileName, content);
        }
    }
    fileLock.reset();
    ::close(fd);
}

TPnLogFile &PnLog()
{
    static TPnLogFile log;
    return log;
}
