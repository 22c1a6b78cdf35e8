#pragma once
// Project file texts written by hand, for files the designer would never
// write itself (hostile numbers, stray bytes, extreme coordinates).
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace pntest {

// A w x h red picture as the base64 PNG text the project file holds.
inline QByteArray redPngBase64(int w = 4, int h = 4)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

// A project named "Hostile": its top-level keys after the name (each with a
// leading comma), then the elements of its "objects" array.
inline QByteArray projectText(const QByteArray &topKeys, const QByteArray &objects)
{
    return "\xEF\xBB\xBF{\"name\":\"Hostile\"" + topKeys + ",\"objects\":[" + objects + "],\"actions\":[]}";
}

// One element of an "objects" array: {kind: {body}}.
inline QByteArray element(const char *kind, const QByteArray &body)
{
    return QByteArray("{\"") + kind + "\":{" + body + "}}";
}

// Bounds past which the painter's own coordinates would overflow.
inline QByteArray extremeBounds()
{
    return "\"left\":2147483000,\"top\":-2147483648,\"width\":2147483647,\"height\":2147483647";
}

// A graph's "x_axis" text of n labels "0", "1", ... as the file holds it.
inline QByteArray manyLabels(int n)
{
    QByteArray labels;
    for (int i = 0; i < n; ++i)
        labels += QByteArray::number(i) + "\\r\\n";
    return labels;
}

// A project just one byte longer than cap, and a project in every other way.
inline QByteArray pastTheCap(qint64 cap)
{
    const QByteArray frame = projectText(",\"description\":\"", "");
    return projectText(",\"description\":\"" + QByteArray(int(cap) - frame.size(), 'x') + "\"", "");
}

} // namespace pntest
