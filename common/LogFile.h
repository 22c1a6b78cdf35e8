#pragma once
// The plain text log both programs keep.
//
// Every line: a time stamp ("yyyy-MM-dd HH:mm:ss", local time, the time
// left out at exactly midnight), then ": " and the text (WriteLine, Info,
// Debug) or "[ERROR] " and the text (Error), trimmed, and CR LF.
//
// Much of what is logged comes from outside (device names and events,
// listener sources, plug-ins), so every text stays on its own line: control
// characters inside it are written escaped ("\r", "\n", "\t", "\x1B",
// "\u2028"), and a text longer than kMaxTextChars is cut there with a mark
// that says how much was left out.
//
// The file stays BOM-less while every line is ASCII; the first line with
// any other character rewrites it as UTF-8 with a byte-order mark, earlier
// lines kept. One open, append and close per line.
//
// A size limit, when set, bounds the log: a line that would take the file
// beyond it first renames the file to FileName + ".1" (replacing the older
// one), and a new file begins. Files the writer creates are readable by the
// user alone (0600).
//
// Thread-safe: writers from any thread (and other processes, through an
// advisory lock) take turns, so lines are never lost or mixed. A write
// never throws and never reports failure; with an empty file name every
// line is dropped.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// What a line is about, for a gate: most lines draw on the budget of the
// peer that caused them; lines about its comings and goings (connections,
// logins, refusals, closings) may also draw on a share kept for them.
enum class TPnLogShare { General, Door };

// Decides, for the thread that set it (TPnLogGateScope), which of its lines
// are written: a peer whose traffic causes the lines must not be able to
// push the rest of the log out of the rotated files.
class TPnLogGate {
public:
    virtual ~TPnLogGate() = default;
    // A line of that many bytes is about to be written: true to write it.
    // A note, when given, is written first as a line of its own (also when
    // the line is refused), outside the gate.
    virtual bool admit(qsizetype bytes, TPnLogShare share, QString &note) = 0;
};

// Lines written on this thread pass through gate while the scope lives.
class TPnLogGateScope {
public:
    explicit TPnLogGateScope(TPnLogGate *gate);
    ~TPnLogGateScope();
    TPnLogGateScope(const TPnLogGateScope &) = delete;
    TPnLogGateScope &operator=(const TPnLogGateScope &) = delete;

private:
    TPnLogGate *m_previous;
};

// Lines written on this thread while the scope lives are door lines
// (TPnLogShare::Door) for its gate.
class TPnLogDoorScope {
public:
    TPnLogDoorScope();
    ~TPnLogDoorScope();
    TPnLogDoorScope(const TPnLogDoorScope &) = delete;
    TPnLogDoorScope &operator=(const TPnLogDoorScope &) = delete;

private:
    bool m_previous;
};

class TPnLogFile;

// Lines written on this thread while the scope lives are made and written
// when it ends, in the order they came (their time stamps taken then): work
// that must not wait for the clock and the file (a keystroke on its way to
// the display) goes first, its lines right after. Scopes nest; the
// outermost one writes.
class TPnLogLaterScope {
public:
    TPnLogLaterScope();
    ~TPnLogLaterScope();
    TPnLogLaterScope(const TPnLogLaterScope &) = delete;
    TPnLogLaterScope &operator=(const TPnLogLaterScope &) = delete;

private:
    friend class TPnLogFile;
    struct Line {
        TPnLogFile *file;
        int kind;
        QString text;
    };
    std::vector<Line> m_lines;
    TPnLogLaterScope *m_previous;
};

class TPnLogFile {
public:
    static constexpr qsizetype kMaxTextChars = 2000;

    TPnLogFile() = default;
    TPnLogFile(const TPnLogFile &) = delete;
    TPnLogFile &operator=(const TPnLogFile &) = delete;

    QString FileName() const;
    void setFileName(const QString &path);
    bool DebugEnabled() const { return m_debugEnabled.load(); }
    void setDebugEnabled(bool on) { m_debugEnabled.store(on); }
    // 0: no limit (the default).
    void setRotateAtBytes(qint64 bytes) { m_rotateAtBytes.store(bytes); }
    // The name the older file takes.
    static QString rotatedName(const QString &fileName) { return fileName + QStringLiteral(".1"); }

    void WriteLine(const QString &text);
    void Info(const QString &text);
    void Debug(const QString &text);
    void Error(const QString &text);

    // The stamp of a moment, as written at the start of each line.
    static QString timeStamp(const QDateTime &when);
    // A text as it is written: controls escaped, cut at kMaxTextChars.
    static QString guardText(const QString &text);
    // Lets tests fix the clock; an empty function restores the real one.
    void setClock(std::function<QDateTime()> clock);

private:
    friend class TPnLogLaterScope;
    enum Kind { Plain, Information, Failure }; // WriteLine, Info, Error
    // Makes the line and writes it, or keeps the text for the scope.
    void put(Kind kind, const QString &text);
    QDateTime now() const;
    void write(const QString &line);
    void append(const QString &line);

    mutable std::mutex m_mutex; // guards m_fileName, m_clock and the file itself
    QString m_fileName;
    std::function<QDateTime()> m_clock;
    std::atomic<bool> m_debugEnabled{true};
    std::atomic<qint64> m_rotateAtBytes{0};
};

// The program-wide writer. It lives until the program ends; lines written
// before its file name is set are dropped.
TPnLogFile &PnLog();
