/*
 * Lists the rows of three panels, from top to bottom in the order of the calls. The shared row
 * groups get accessors made by Field, and single rows get lambdas; both look up the edited object
 * when they run, so the rows can be built before an object is bound. Loading and writing are then
 * driven by the base form through those accessors.
 */
#include "designer/workbench/PnStaticSettingsForms.h"
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnShapeObj.h"

void TPnLabelSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    FrameRows(rows, TPnFrameRowNames(), Field(&TPnLabelObject::Stroke), Field(&TPnLabelObject::CornerRadius));
    TPnFillRowNames fill;
    // A label drawn with a gradient fill starts it at the chosen colour.
    fill.ColorIntoGradient = true;
    FillRows(rows, fill, Field(&TPnLabelObject::Fill));
    TPnFontRowNames text;
    text.Section = QStringLiteral("Text Settings");
    text.Text = QStringLiteral("e_text");
    text.TextButton = QStringLiteral("btn_text_edit");
    text.VertAlign = QStringLiteral("cb_vert_align");
    text.HorzAlign = QStringLiteral("cb_horz_align");
    // The accessors are matched by position: font, colour, text, vertical and then horizontal
    // alignment. The last two have the same type, so swapping them would compile and cross the two
    // combos.
    FontRows(rows, text,
             {Field(&TPnLabelObject::Font), Field(&TPnLabelObject::TextColor), Field(&TPnLabelObject::Text),
              Field(&TPnLabelObject::TextVertzAlign), Field(&TPnLabelObject::TextHorzAlign)});
    // Indent stays on for every row added after it, so it is switched off again once the sub-row
    // is made.
    rows.Indent = true;
    rows.Check(QStringLiteral("Wrap Text"), QStringLiteral("cb_wraptext"), [this] { return Edited<TPnLabelObject>()->WrapText; },
               [this](bool v) { Edited<TPnLabelObject>()->WrapText = v; });
    rows.Indent = false;
}

void TPnImageSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    TPnFrameRowNames frame;
    frame.ColorButton = QStringLiteral("btn_frame_color");
    FrameRows(rows, frame, Field(&TPnImageObject::Stroke), Field(&TPnImageObject::CornerRadius));
    FillRows(rows, TPnFillRowNames(), Field(&TPnImageObject::Fill));
    // Clear keeps its empty default, so this section has a load button and no button to empty the
    // picture.
    TPnPictureRowNames image;
    image.Section = QStringLiteral("Image");
    image.AddCaption = QStringLiteral("Load Image");
    image.Add = QStringLiteral("btn_image");
    PictureRows(rows, image, Field(&TPnImageObject::Bitmap));
}

void TPnShapeSettingsForm::BuildRows(TPnPanelRows &rows)
{
    GeometryRows(rows);
    FrameRows(rows, TPnFrameRowNames(), Field(&TPnShapeObject::Stroke), Field(&TPnShapeObject::CornerRadius));
    FillRows(rows, TPnFillRowNames(), Field(&TPnShapeObject::Fill));
    rows.Section(QStringLiteral("Shape Setting"));
    rows.Indent = true;
    // The position in the list is the stored value: Line is 0, Rectangle 1, Circle 2. Reordering
    // the entries would change what existing objects show.
    rows.Choice(
        QStringLiteral("Shape Type"), QStringLiteral("cb_shape"),
        {QStringLiteral("Line"), QStringLiteral("Rectangle"), QStringLiteral("Circle")},
        [this] {
            const int type = Edited<TPnShapeObject>()->ShapeType;
            // A stored value outside the list, say 5, gives -1 and shows no entry; as write needs
            // a chosen entry, the 5 survives until the user picks a shape.
            return type >= 0 && type <= 2 ? type : -1;
        },
        [this](int i) { Edited<TPnShapeObject>()->ShapeType = i; });
    rows.Indent = false;
}
