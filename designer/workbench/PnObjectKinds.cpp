/*
 * Holds the table of object kinds and the separate order of the "Add Object" menu, both fixed at
 * compile time. Lookups return pointers and spans into these tables, so the results stay valid for
 * the whole run and nobody frees them.
 */
#include "designer/workbench/PnObjectKinds.h"

#include <array>

namespace {

// The array size is written out: with fewer rows than it says, the rest would be zero rows with
// null names.
constexpr std::array<TPnObjectKind, 16> kKinds{{
    {107, u"TPnLayoutObject", u"btn_layout", u"Layout", u"Layout"},
    {101, u"TPnLabelObject", u"btn_label", u"Label", u"Label"},
    {104, u"TPnButtonObject", u"btn_button", u"Button", u"Text Button"},
    {103, u"TPnImageButtonObject", u"btn_image_button", u"Img Button", u"Image Button"},
    {114, u"TPnIconButtonObject", u"btn_icon_button", u"Icon Button", u"Icon Button"},
    {109, u"TPnPercentageCircleObject", u"btn_pCircle", u"Progress", u"Progress Circle"},
    {106, u"TPnShapeObject", u"btn_shapes", u"Shape", u"Shape"},
    {111, u"TPnGridLayoutObject", u"btn_grid", u"Grid Layout", u"Grid Layout"},
    {102, u"TPnImageObject", u"btn_image", u"Image", u"Image"},
    {110, u"TPnPageControlObject", u"btn_page_control", u"Page Control", u"Page Control"},
    {113, u"TPnProgressObject", u"btn_progress", u"Progress", u"Progress Bar"},
    {105, u"TPnSliderObject", u"btn_slider", u"Slider", u"Slider"},
    {115, u"TPnPluginCanvas", u"btn_canvas", u"Canvas", u""},
    {116, u"TPnLedObject", u"btn_led", u"LED Display", u""},
    {117, u"TPnVuMeterObject", u"btn_vumeter", u"VU Meter", u""},
    {118, u"TPnGraphObject", u"btn_graph", u"Graph", u""},
}};

// Lists exactly the kinds whose menu caption is not empty; keep both in step.
constexpr std::array<int, 12> kMenuOrder{107, 101, 104, 103, 114, 109, 110, 106, 111, 102, 105, 113};

} // namespace

std::span<const TPnObjectKind> PnObjectKinds()
{
    return kKinds;
}

// A plain search through the rows; kKindSelect (100) has none and gives null.
const TPnObjectKind *PnObjectKindByCode(int code)
{
    for (const TPnObjectKind &kind : kKinds)
        if (kind.Code == code)
            return &kind;
    return nullptr;
}

std::span<const int> PnAddObjectMenuOrder()
{
    return kMenuOrder;
}
