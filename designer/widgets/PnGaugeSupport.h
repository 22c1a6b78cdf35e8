#pragma once
// What only the gauge kinds share: the moving end of a bar and the solid
// rounded areas of tracks, bars and segments. The conversions and drawing
// every kind uses are in PnKindSupport.h.
#include "common/ColorText.h"
#include "designer/model/PnKindSupport.h"

#include <QPainter>
#include <QRectF>
#include <optional>

namespace pn {

// The moving end of the bar of a progress bar or slider: the bar's right
// edge when horizontal, its top edge otherwise. The bar covers Value / Max of
// the track (inset by marginBar), unclamped, in single precision. None when
// max is 0, where the length is undefined.
std::optional<int> gaugeBarEnd(bool horizontal, int left, int top, int width, int height, int marginBar,
                               int max, int value);

// The track of a progress bar or slider: its rectangle inset by marginBar
// on every side.
QRectF gaugeTrackRect(int left, int top, int width, int height, int marginBar);
// The bar from the track's start to gaugeBarEnd; none when max is 0.
std::optional<QRectF> gaugeBarRect(bool horizontal, int left, int top, int width, int height, int marginBar,
                                   int max, int value);
// highColor above high, else medColor above medium, else lowColor.
Argb gaugeBarColor(int value, int medium, int high, Argb lowColor, Argb medColor, Argb highColor);

// Fills `rect` with one solid colour and no outline.
void fillSolid(QPainter &canvas, const QRectF &rect, Argb color, double cornerRadius);

} // namespace pn
