#pragma once
// What only the gauge kinds share: the moving end of a bar, the solid
// rounded areas of tracks, bars and segments, the keys, words and copy of
// the bar settings the progress bar and the slider both carry, and the
// LED's and VU meter's SetBounds. The conversions and drawing every kind
// uses are in PnKindSupport.h.
#include "common/ColorText.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnKindSupport.h"

#include <QPainter>
#include <QRectF>
#include <optional>
#include <string>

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

// The LED's and VU meter's SetBounds: stores the four values first, then
// runs the base, so a rectangle the parent refuses still moves and sizes
// the object while Right and Bottom keep their old values.
bool setBoundsEvenIfRefused(TPnCustomObject &object, int left, int top, int width, int height);

// ---- the bar settings of the progress bar and the slider ----
// `Bar` is either kind; both name the fields alike.

// The keys "corner_radius" .. "hight_value_color", in file order.
template <class Bar>
void saveBarKeys(Json &b, const Bar &bar)
{
    b["corner_radius"] = bar.CornerRadius;
    b["style"] = bar.Style;
    b["medium_value"] = bar.MediumValue;
    b["high_value"] = bar.HighValue;
    b["max"] = bar.Max;
    b["min"] = bar.Min;
    b["bar_offset_x"] = bar.BarOffsetX;
    b["bar_offset_y"] = bar.BarOffsetY;
    b["margin_bar"] = bar.MarginBar;
    b["bar_color"] = colorJson(bar.BarColor);
    b["low_value_color"] = colorJson(bar.LowValueColor);
    b["med_value_color"] = colorJson(bar.MedValueColor);
    b["hight_value_color"] = colorJson(bar.HighValueColor);
}

// Reads "variable", one of the keys above, "fill", "stroke" or
// "background"; false for any other key.
template <class Bar>
bool loadBarKey(const std::string &k, const Json &v, Bar &bar)
{
    if (k == "variable") bar.Variable = jsonString(v);
    else if (k == "corner_radius") bar.CornerRadius = jsonInt32(v);
    else if (k == "style") bar.Style = jsonInt32(v);
    else if (k == "medium_value") bar.MediumValue = jsonInt32(v);
    else if (k == "high_value") bar.HighValue = jsonInt32(v);
    else if (k == "max") bar.Max = jsonInt32(v);
    else if (k == "min") bar.Min = jsonInt32(v);
    else if (k == "bar_offset_x") bar.BarOffsetX = jsonInt32(v);
    else if (k == "bar_offset_y") bar.BarOffsetY = jsonInt32(v);
    else if (k == "margin_bar") bar.MarginBar = jsonInt32(v);
    else if (k == "bar_color") bar.BarColor = jsonColor(v);
    else if (k == "low_value_color") bar.LowValueColor = jsonColor(v);
    else if (k == "med_value_color") bar.MedValueColor = jsonColor(v);
    else if (k == "hight_value_color") bar.HighValueColor = jsonColor(v);
    else if (k == "fill") fillFromJson(v, bar.Fill);
    else if (k == "stroke") strokeFromJson(v, bar.Stroke);
    else if (k == "background") pictureFromJson(v, bar.Background);
    else return false;
    return true;
}

// The run-time words HIGHVALUECOLOR, MEDVALUECOLOR, LOWVALUECOLOR,
// BARCOLOR, MIN, MAX, VALUE, MEDIUMVALUE, HIGHTVALUE and MARGINBAR
// (upper-case `word`). True when the word is one of them, whether its
// value converted or not.
template <class Bar>
bool runBarWord(const QString &word, const QString &value, Bar &bar)
{
    if (word == QLatin1String("HIGHVALUECOLOR")) wordToColor(value, bar.HighValueColor);
    else if (word == QLatin1String("MEDVALUECOLOR")) wordToColor(value, bar.MedValueColor);
    else if (word == QLatin1String("LOWVALUECOLOR")) wordToColor(value, bar.LowValueColor);
    else if (word == QLatin1String("BARCOLOR")) wordToColor(value, bar.BarColor);
    else if (word == QLatin1String("MIN")) wordToInt(value, bar.Min);
    else if (word == QLatin1String("MAX")) wordToInt(value, bar.Max);
    else if (word == QLatin1String("VALUE")) wordToInt(value, bar.Value);
    else if (word == QLatin1String("MEDIUMVALUE")) wordToInt(value, bar.MediumValue);
    else if (word == QLatin1String("HIGHTVALUE")) wordToInt(value, bar.HighValue);
    else if (word == QLatin1String("MARGINBAR")) wordToInt(value, bar.MarginBar);
    else return false;
    return true;
}

// What both kinds' Assign copies besides the placement. The bar offsets are
// not among it: the progress bar keeps its own.
template <class Bar>
void assignBarSettings(Bar &bar, const Bar &source)
{
    bar.Variable = source.Variable;
    bar.CornerRadius = source.CornerRadius;
    bar.BarColor = source.BarColor;
    bar.LowValueColor = source.LowValueColor;
    bar.MedValueColor = source.MedValueColor;
    bar.HighValueColor = source.HighValueColor;
    bar.Style = source.Style;
    bar.Max = source.Max;
    bar.Min = source.Min;
    bar.Value = source.Value;
    bar.MediumValue = source.MediumValue;
    bar.HighValue = source.HighValue;
    bar.MarginBar = source.MarginBar;
    bar.Fill = source.Fill;
    bar.Stroke = source.Stroke;
    bar.Background = source.Background;
}

} // namespace pn
