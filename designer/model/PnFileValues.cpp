#include "designer/model/PnFileValues.h"
#include "designer/model/PnCustomObject.h"

#include <limits>
#include <stdexcept>

namespace pn {

int jsonInt32(const Json &value)
{
    const qint64 v = jsonInteger(value);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw std::runtime_error("integer out of range");
    return int(v);
}

Argb jsonColor(const Json &value)
{
    const auto color = colorFromText(jsonString(value));
    if (!color)
        throw std::runtime_error("invalid colour");
    return *color;
}

const Json &jsonObject(const Json &value)
{
    if (!value.is_object())
        throw std::runtime_error("JSON value is not an object");
    return value;
}

Json gradientToJson(const PnGradient &g)
{
    Json o = Json::object();
    o["color"] = colorJson(g.Color);
    o["color1"] = colorJson(g.Color1);
    o["start_position"] = toJson(TPnCustomObject::PositionToString(g.StartPosition));
    o["stop_position"] = toJson(TPnCustomObject::PositionToString(g.StopPosition));
    o["style"] = toJson(TPnCustomObject::GradientStyleToString(g.Style));
    return o;
}

void gradientFromJson(const Json &object, PnGradient &g)
{
    for (auto it = jsonObject(object).begin(); it != object.end(); ++it) {
        const std::string &k = it.key();
        if (k == "color")
            g.Color = jsonColor(*it);
        else if (k == "color1")
            g.Color1 = jsonColor(*it);
        else if (k == "start_position")
            TPnCustomObject::StringToPosition(jsonString(*it), g.StartPosition);
        else if (k == "stop_position")
            TPnCustomObject::StringToPosition(jsonString(*it), g.StopPosition);
        else if (k == "style")
            g.Style = TPnCustomObject::StringToGradientStyle(jsonString(*it));
    }
}

Json fillToJson(const PnFill &fill, FillKeys keys)
{
    Json o = Json::object();
    o["color"] = colorJson(fill.Color);
    o["kind"] = toJson(TPnCustomObject::BrushKindToString(fill.Kind));
    o["bitmap"] = toJson(TPnCustomObject::BitmapToString(fill.Bitmap));
    if (keys == FillKeys::Full)
        o["gradient"] = gradientToJson(fill.Gradient);
    return o;
}

void fillFromJson(const Json &object, PnFill &fill)
{
    for (auto it = jsonObject(object).begin(); it != object.end(); ++it) {
        const std::string &k = it.key();
        if (k == "color")
            fill.Color = jsonColor(*it);
        else if (k == "kind")
            fill.Kind = TPnCustomObject::StringToBrushKind(jsonString(*it));
        else if (k == "bitmap")
            TPnCustomObject::StringToBitmap(fill.Bitmap, jsonString(*it));
        else if (k == "gradient")
            gradientFromJson(*it, fill.Gradient);
    }
}

Json strokeToJson(const PnStroke &stroke, StrokeKeys keys)
{
    Json o = Json::object();
    o["color"] = colorJson(stroke.Color);
    o["kind"] = toJson(TPnCustomObject::BrushKindToString(stroke.Kind));
    const Json thickness = double(stroke.Thickness);
    const Json dash = toJson(TPnCustomObject::DashToString(stroke.Dash));
    switch (keys) {
    case StrokeKeys::ThicknessDash:
        o["thickness"] = thickness;
        o["dash"] = dash;
        break;
    case StrokeKeys::DashThickness:
        o["dash"] = dash;
        o["thickness"] = thickness;
        break;
    case StrokeKeys::Grid:
        o["thickness"] = thickness;
        return o;
    }
    o["bitmap"] = toJson(TPnCustomObject::BitmapToString(stroke.Bitmap));
    return o;
}

void strokeFromJson(const Json &object, PnStroke &stroke)
{
    for (auto it = jsonObject(object).begin(); it != object.end(); ++it) {
        const std::string &k = it.key();
        if (k == "color")
            stroke.Color = jsonColor(*it);
        else if (k == "kind")
            stroke.Kind = TPnCustomObject::StringToBrushKind(jsonString(*it));
        else if (k == "thickness")
            stroke.Thickness = float(jsonInt32(*it));
        else if (k == "dash")
            stroke.Dash = TPnCustomObject::StringToDash(jsonString(*it));
        else if (k == "bitmap")
            TPnCustomObject::StringToBitmap(stroke.Bitmap, jsonString(*it));
    }
}

Json fontToJson(const PnFont &font)
{
    Json o = Json::object();
    o["name"] = toJson(font.Family);
    o["size"] = double(font.Size);
    o["style"] = toJson(TPnCustomObject::FontStyleToString(font.Style));
    return o;
}

void fontFromJson(const Json &object, PnFont &font)
{
    for (auto it = jsonObject(object).begin(); it != object.end(); ++it) {
        const std::string &k = it.key();
        if (k == "size")
            font.Size = float(jsonInt32(*it));
        else if (k == "style")
            font.Style = TPnCustomObject::StringToFontStyle(jsonString(*it));
    }
}

} // namespace pn
