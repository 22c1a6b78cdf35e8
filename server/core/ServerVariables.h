#pragma once
// The variables set since the last broadcast tick, under a lock of their
// own. Nothing else is done while the lock is held.
//
// A device may set a value of many megabytes. Such a line is compressed by
// the thread that sets it, outside the lock, so the tick (on the main
// thread) only joins what is already compressed: however large the values
// devices send, the broadcast's own work stays small.
#include "server/core/PnFrameCodec.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class TServerVariables {
public:
    // Lines from this size (UTF-8 bytes) on are compressed when they are set.
    static constexpr qsizetype kSetterCompressesFrom = 64 * 1024;

    // Empty name: nothing. Empty value: the name is removed. Otherwise the
    // matching line (any letter case) is replaced in place with the name
    // spelt as given, or a line is appended. CR and LF in the name or the
    // value become blanks.
    void Set(const QString &name, const QString &value);
    // The lines, each followed by CR LF, and an empty list afterwards.
    QString TakeText();
    // The same as one frame of the given type, ready to send.
    QByteArray TakeFrame(qint32 type);
    int Count() const;

private:
    struct Line {
        QString name;
        QString value;
        std::shared_ptr<const pn::TPnDeflatedPiece> piece; // for a large line
        bool removed = false;
    };
    std::vector<Line> takeLines();

    mutable std::mutex m_lock;
    std::vector<Line> m_lines;  // in the order the names were first set
    QHash<QString, int> m_index; // folded name -> its line
    int m_count = 0;
};
