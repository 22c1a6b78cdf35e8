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

// Throws unless the value is a JSON object.
const Json &jsonObject(const Json &value);

} // namespace pn
