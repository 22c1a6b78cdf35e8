#pragma once
// What the gauge kinds share: number conversions that never overflow, the
// body every kind paints first, and the value conversions of their run-time
// words.
#include "common/ColorText.h"
#include "designer/model/PnGraphics.h"

#include <QPainter>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>

namespace pn {

// Truncates toward zero. Out-of-range results saturate at the int limits and
// NaN counts as 0, so a degenerate size or a zero divisor can never become
// an undefined conversion.
int truncToInt(double value);
// Nearest integer, halves away from zero; saturating like truncToInt.
int roundToInt(double value);
// A 64-bit intermediate narrowed to int, saturating.
int saturateInt(std::int64_t value);

// The moving end of the bar of a progress bar or slider: the bar's right
// edge when horizontal, its top edge otherwise. The bar covers Value / Max of
// the track (inset by marginBar), unclamped, in single precision. None when
// max is 0, where the length is undefined.
std::optional<int> gaugeBarEnd(bool horizontal, int left, int top, int width, int height, int marginBar,
                               int max, int value);

// The rectangle from (left, top) to (right, bottom); the edges may come from
// sums that would overflow int, so they are taken as 64-bit values.
QRectF edgeRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

// Fills `rect` with `fill`, then outlines it with `stroke`, both with the
// same corner radius. A negative radius draws square corners.
void drawBody(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke, int cornerRadius);
// Fills `rect` with one solid colour and no outline.
void fillSolid(QPainter &canvas, const QRectF &rect, Argb color, double cornerRadius);
// Draws `picture` stretched over `rect`, smoothly scaled.
void drawStretched(QPainter &canvas, const QRectF &rect, const PnPicture &picture);

// Run-time word values. Each returns false, after showing the
// "#287, Object Propertie Value Error: " message, when the text does not
// convert; the field then keeps its value.
extern const QString kPropertyValueError;
bool wordToInt(const QString &value, int &field);
bool wordToColor(const QString &value, Argb &field);
bool wordToThickness(const QString &value, float &field);

} // namespace pn
