#pragma once
// Value forms and shared sub-objects of the project file. Every reader takes
// the keys it knows in any order, skips the others with their values, and
// throws std::runtime_error on a value of the wrong type or an invalid
// colour; a key that is missing leaves the field as it was.
#include "common/ColorText.h"
#include "common/Json.h"
#include "designer/model/PnGraphics.h"

namespace pn {

int jsonInt32(const Json &value); // throws unless an integer in the 32-bit range
// A float field (stroke thickness, font size): any number within the 32-bit
// integer range, fraction kept; throws otherwise.
float jsonFloat(const Json &value);
// A float field as a number with the fewest digits that read back as the
// same float: 1.3 typed into a panel is saved as 1.3, a whole value as an
// integer.
Json floatJson(float value);
Argb jsonColor(const Json &value); // throws unless a valid colour text
inline Json colorJson(Argb color) { return toJson(colorToText(color)); }

enum class FillKeys { Full, Plain };                      // Plain: "color", "kind", "bitmap"
enum class StrokeKeys { ThicknessDash, DashThickness, Grid }; // Grid: "color", "kind", "thickness"

Json fillToJson(const PnFill &fill, FillKeys keys = FillKeys::Full);
void fillFromJson(const Json &object, PnFill &fill);
Json gradientToJson(const PnGradient &gradient);
void gradientFromJson(const Json &object, PnGradient &gradient);
Json strokeToJson(const PnStroke &stroke, StrokeKeys keys);
void strokeFromJson(const Json &object, PnStroke &stroke);
// "name" is written but never read back: a loaded font keeps its family.
Json fontToJson(const PnFont &font);
void fontFromJson(const Json &object, PnFont &font);

// A picture as its base64 PNG text, or the empty text for an empty picture.
Json pictureJson(const PnPicture &picture);
// Reads a picture text as TPnCustomObject::StringToBitmap does: an empty
// text keeps the picture, one that does not decode shows "#205". Throws
// unless the value is a string.
void pictureFromJson(const Json &value, PnPicture &picture);
// False when a non-empty text does not decode; the picture is then kept.
// Throws unless the value is a string.
bool decodePictureJson(const Json &value, PnPicture &picture);

// Throws unless the value is a JSON object.
const Json &jsonObject(const Json &value);

} // namespace pn
