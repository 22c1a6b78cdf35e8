#pragma once
// The seven-segment LED display: TestNumber as a row of Digits digits, the
// leading characters when the number is longer. Only the base run-time
// words; nothing sets the number at run time.
#include "designer/model/PnCustomObject.h"

#include <array>

class TPnLedObject : public TPnCustomObject {
public:
    // Most digit positions a display draws; a file may ask for any count.
    static constexpr int kMaxDigits = 1000;
    // Segments a to g of the digits 0 to 9; bit 6 is a, bit 0 is g.
    static constexpr std::array<quint8, 10> SegmentPatterns{0x7E, 0x30, 0x6D, 0x79, 0x33,
                                                            0x5B, 0x5F, 0x70, 0x7F, 0x7B};

    explicit TPnLedObject(TProjectDataObject *projectData);

    QString ClassName() const override { return QStringLiteral("TPnLedObject"); }
    // Copies the placement only.
    void Assign(const TPnCustomObject *source) override;
    // A failure ends the drawing with the log line "LED Canvas: " + message.
    void Draw(QPainter &canvas, bool designFrame) override;
    // Stores the four values first, then runs the base: a rectangle the
    // parent refuses still moves and sizes the display, but Right and
    // Bottom keep their old values.
    bool SetBounds(int left, int top, int width, int height) override;
    void SaveToJSON(pn::Json &objects) override;
    void LoadFromJSON(const pn::Json &body) override;

    // The decimal text of number with "0" put in front until it is `length`
    // long (at most kMaxDigits); a longer text is left as it is.
    static QString PadNumber(int number, int length);
    // LedColor when the pattern's bit is set, else BackgroundColor.
    pn::Argb SegmentColor(int pattern, int bit) const;
    // The segments a to g of the digit at `position` (from 0).
    std::array<QRectF, 7> SegmentRects(int position) const;
    // Paints the seven segments of one position; a failure ends that digit
    // only, with the log line "LED 202: " + message.
    void DrawDigit(QPainter &canvas, int position, QChar digit);
    // How many digit positions Draw paints: Digits capped at kMaxDigits,
    // ending at the canvas's right edge `canvasRight`; none when a digit's
    // width plus the spacing is not positive.
    int DigitsToDraw(double canvasRight) const;

    pn::Argb BackgroundColor = 0xFF151515; // an unlit segment
    pn::Argb LedColor = 0xFF9A0404;        // a lit segment
    int LedCornerRadius = 9;
    int LedWidth = 70; // length of the horizontal segments
    int Digits = 5;
    int StrokeWidth = 15; // thickness of every segment
    int LedSpacing = 20;
    int LedLeftMargin = 5;
    int LedTopMargin = 5;
    int TestNumber = 35;
    int CornerRadius = 0;
    PnFill Fill;
    PnStroke Stroke;
};

void RegisterPnLedObject();
