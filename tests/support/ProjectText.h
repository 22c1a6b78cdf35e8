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

} // namespace pntest
