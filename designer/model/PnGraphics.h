#pragma once
// The looks the panel kinds share: brushes (fill and stroke), gradients,
// fonts and pictures, and how they become QPainter state.
#include "common/ColorText.h"

#include <QBrush>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

enum class TPnBrushKind : int { None = 0, Solid = 1, Gradient = 2, Bitmap = 3, Resource = 4 };
enum class TPnDash : int { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Custom = 5 };
enum class TPnGradientStyle : int { Linear = 0, Radial = 1 };
enum class TPnTextAlign : int { Center = 0, Leading = 1, Trailing = 2 };

// Font style set; the letters of the file are "B", "I", "U", "O".
enum TPnFontStyle : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A picture. Keeps the base64 PNG text it was read from, so saving an
// unchanged picture writes the same text without encoding it again.
class PnPicture {
public:
    PnPicture() = default;
    explicit PnPicture(QImage image) : m_image(std::move(image)) {}

    bool isEmpty() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    void setImage(QImage image)
    {
        m_image = std::move(image);
        m_pngBase64.clear();
    }
    void clear() { setImage(QImage()); }

    // Base64 PNG text (ASCII) known to encode image(); empty when unknown.
    const QByteArray &pngBase64() const { return m_pngBase64; }
    void setImageWithPngBase64(QImage image, QByteArray base64)
    {
        m_image = std::move(image);
        m_pngBase64 = std::move(base64);
    }

private:
    QImage m_image;
    QByteArray m_pngBase64;
};

struct PnGradient {
    pn::Argb Color = 0xFF000000;  // first point
    pn::Argb Color1 = 0xFFFFFFFF; // second point
    QPointF StartPosition{0, 0};  // relative to the painted rectangle
    QPointF StopPosition{0, 1};
    TPnGradientStyle Style = TPnGradientStyle::Linear;
    bool operator==(const PnGradient &) const = default;
};

struct PnFill {
    pn::Argb Color = 0xFF000000;
    TPnBrushKind Kind = TPnBrushKind::None;
    PnPicture Bitmap;
    PnGradient Gradient;
};

struct PnStroke {
    pn::Argb Color = 0xFFFFFFFF;
    TPnBrushKind Kind = TPnBrushKind::None;
    float Thickness = 1;
    TPnDash Dash = TPnDash::Solid;
    PnPicture Bitmap;
};

struct PnFont {
    QString Family = QStringLiteral("Roboto");
    float Size = 12;
    int Style = 0; // TPnFontStyle bits
};

namespace pn {

// The brush that fills `rect` (gradient points are relative to it).
QBrush makeBrush(const PnFill &fill, const QRectF &rect);
// Qt::NoPen for kind None or a thickness of 0 or less. Flat caps and
// miter joins, set explicitly.
QPen makePen(const PnStroke &stroke, const QRectF &rect);
QFont makeFont(const PnFont &font);
// The text flags of a horizontal and a vertical alignment.
int textAlignFlags(TPnTextAlign horizontal, TPnTextAlign vertical);

} // namespace pn
