/*
 * Converts panel values between their C++ structs and the JSON of the project file. The writers
 * build an object key by key, and the readers walk whatever keys are present and dispatch on the
 * name. Scalar readers check type and range before they convert, and enum, position and picture
 * texts go through the static encoders of TPnCustomObject. Readers assign straight into the
 * caller's struct, so an exception halfway leaves the fields already read with their new values.
 */
#include "designer/model/PnFileValues.h"
#include "designer/model/PnCustomObject.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace pn {

int jsonInt32(const Json &value)
{
    // Read as 64 bits first, so that 2147483648 is seen as out of range instead of wrapping to a
    // negative int.
    const qint64 v = jsonInteger(value);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw std::runtime_error("integer out of range");
    return int(v);
}

float jsonFloat(const Json &value)
{
    const double v = jsonNumber(value);
    // Written as a negated "inside the range" test so that NaN, which fails every comparison, is
    // rejected too.
    if (!(v >= double(std::numeric_limits<int>::min()) && v <= double(std::numeric_limits<int>::max())))
        throw std::runtime_error("number out of range");
    return float(v);
}

Json floatJson(float value)
{
    // to_chars on the float yields its shortest digits, and parsing those as a double gives the
    // number to store. For 1.3f the text is "1.3" and the result 1.3, where plain widening would
    // store about 1.29999995.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // The widened value is the fallback if the digits can't be written.
    double shortest = value;
    if (ec == std::errc())
        std::from_chars(buf, end, shortest);
    return shortest;
}

Argb jsonColor(const Json &value)
{
    const auto color = colorFromText(jsonString(value));
    if (!color)
        throw std::runtime_error("invalid colour");
    return *color;
}

namespace {

// The view points into the string held by `value` and copies nothing, so `value` must outlive it
// and stay unmodified.
QByteArrayView jsonBytes(const Json &value)
{
    if (!value.is_string())
        throw std::runtime_error("JSON value is not a string");
    const auto &s = value.get_ref<const std::string &>();
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

} // namespace

Json pictureJson(const PnPicture &picture)
{
    const QByteArray base64 = TPnCustomObject::BitmapToBase64(picture);
    return Json(std::string(base64.constData(), size_t(base64.size())));
}

void pictureFromJson(const Json &value, PnPicture &picture)
{
    TPnCustomObject::StringToBitmap(picture, jsonBytes(value));
}

bool decodePictureJson(const Json &value, PnPicture &picture)
{
    // An empty text counts as success without touching the picture. Unlike pictureFromJson, a text
    // that fails to decode is reported through the result, so the caller decides what to do.
    const QByteArrayView base64 = jsonBytes(value);
    return base64.isEmpty() || TPnCustomObject::DecodePicture(base64, picture);
}

// Hands back the same reference it was given. The readers below rely on that: they take begin()
// from the result and end() from the argument, and both must belong to one object.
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

// With FillKeys::Plain the gradient is left out, so a fill read back from that element keeps the
// gradient it already had.
Json fillToJson(const PnFill &fill, FillKeys keys)
{
    Json o = Json::object();
    o["color"] = colorJson(fill.Color);
    o["kind"] = toJson(TPnCustomObject::BrushKindToString(fill.Kind));
    o["bitmap"] = pictureJson(fill.Bitmap);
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
            pictureFromJson(*it, fill.Bitmap);
        else if (k == "gradient")
            gradientFromJson(*it, fill.Gradient);
    }
}

Json strokeToJson(const PnStroke &stroke, StrokeKeys keys)
{
    Json o = Json::object();
    o["color"] = colorJson(stroke.Color);
    o["kind"] = toJson(TPnCustomObject::BrushKindToString(stroke.Kind));
    const Json thickness = floatJson(stroke.Thickness);
    const Json dash = toJson(TPnCustomObject::DashToString(stroke.Dash));
    // The first two cases differ just in the order in which the keys are added; strokeFromJson
    // accepts either.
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
        // Returns early so that a grid stroke gets neither "dash" nor "bitmap".
        return o;
    }
    o["bitmap"] = pictureJson(stroke.Bitmap);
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
            stroke.Thickness = jsonFloat(*it);
        else if (k == "dash")
            stroke.Dash = TPnCustomObject::StringToDash(jsonString(*it));
        else if (k == "bitmap")
            pictureFromJson(*it, stroke.Bitmap);
    }
}

Json fontToJson(const PnFont &font)
{
    Json o = Json::object();
    o["name"] = toJson(font.Family);
    o["size"] = floatJson(font.Size);
    o["style"] = toJson(TPnCustomObject::FontStyleToString(font.Style));
    return o;
}

// Size and style are independent keys; the size passes the range check of jsonFloat but may still
// be zero or negative here, which makeFont copes with.
void fontFromJson(const Json &object, PnFont &font)
{
    for (auto it = jsonObject(object).begin(); it != object.end(); ++it) {
        const std::string &k = it.key();
        if (k == "size")
            font.Size = jsonFloat(*it);
        else if (k == "style")
            font.Style = TPnCustomObject::StringToFontStyle(jsonString(*it));
    }
}

} // namespace pn
