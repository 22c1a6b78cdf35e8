/*
 * Tests the label, image, shape and plug-in canvas kinds one after another, each through the same
 * stages: saved text, round trip, run-time words, copying with Assign, and drawing. Saved text is
 * compared in full, so key order and defaults are fixed for each kind. Drawing is judged by
 * rendering into an image and sampling or counting pixels, which tolerates small differences in
 * text and line rendering. Objects are built on a project data object that has to outlive them, so
 * it's declared first. The last test joins the parts by queuing action lines in a project and
 * letting a paint carry them out.
 */
#include "KindTestSupport.h"
#include "TestKinds.h"
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnPluginCanvasObj.h"
#include "designer/model/PnShapeObj.h"
#include "designer/model/PnTree.h"

#include <functional>

using namespace pntest;

namespace {

// The message is compared whole, including the space at its end, and it doesn't contain the
// rejected value.
const QString kValueError = QStringLiteral("#287, Object Propertie Value Error: ");

// One run-time word: the words, the value, whether the "#287" message comes,
// and what must hold afterwards.
template <class Kind>
struct WordCase {
    // The words are matched whatever their case, as the tables show with both spellings. The
    // second word is empty where the property stands alone.
    const char *property;
    const char *sub;
    const char *value;
    bool message;
    // Where a message is expected, this usually checks that the default is still there, so a
    // rejected value can't slip in unnoticed.
    std::function<bool(const Kind &)> holds;
};

// Each case gets new data and a new object, so its check can rely on the defaults and the order of
// the table doesn't matter. The data is declared before the object and is therefore destroyed
// after it.
template <class Kind>
void runWordTable(const std::vector<WordCase<Kind>> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.property) + "." + c.sub + "=" + c.value);
        TProjectDataObject data;
        Kind object(&data);
        object.Name = QStringLiteral("obj");
        RecordingNotifier notes;
        // The first argument is the name of the target. It has to equal the object's name, or the
        // call does nothing and a case that expects a change fails.
        object.RunFunction(QStringLiteral("obj"), QString::fromUtf8(c.property), QString::fromUtf8(c.sub),
                           QString::fromUtf8(c.value));
        EXPECT_EQ(notes.messages, c.message ? QStringList{kValueError} : QStringList{});
        EXPECT_TRUE(c.holds(object));
    }
}

// The left half is red and the right half blue, divided at w / 2 by integer division. One sampled
// pixel is thus enough to tell which side of a stretched picture it comes from.
QImage checkerImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? 0xFFFF0000 : 0xFF0000FF);
    return image;
}

} // namespace

// ---------------------------------------------------------------- label

TEST(Label, DefaultElementText)
{
    TProjectDataObject data;
    TPnLabelObject label(&data);
    // The stroke puts dash before thickness here, while images and shapes write them the other way
    // round. The order is part of the format, so the kinds can't simply share one text for it.
    EXPECT_EQ(elementText(label),
              R"({"TPnLabelObject":{"name":"Label","top":0,"left":0,"height":0,"width":0,"corner_radius":0,)"
              R"("text":"Add Text","textcolor":"Yellow","texthorzalign":"Center","textvertalign":"Center",)"
              R"("margin_right":0,"margin_left":0,"margin_top":0,"margin_bottom":0,"align":100,"enabled":true,)"
              R"("visible":true,"wrap":false,"fill":)"
                  + defaultFill("Black")
                  + R"(,"stroke":{"color":"White","kind":"None","dash":"Solid","thickness":1,"bitmap":""},)"
                    R"("font":{"name":"Roboto","size":16,"style":""}}})");
    EXPECT_EQ(data.TotalObjectsCount, 1);
}

TEST(Label, RoundTripKeepsEveryFieldAndNeverReadsTheFamily)
{
    TProjectDataObject data;
    TPnLabelObject label(&data);
    // The name and the text are both words that also serve as keys, so a reader that searched for
    // keys in the raw text would trip over them.
    label.Name = QStringLiteral("visible"); // a value that is also a key
    label.Text = QStringLiteral("align");
    label.SetBounds(10, 20, 300, 40);
    label.CornerRadius = 6;
    label.TextColor = 0x80112233;
    label.TextHorzAlign = TPnTextAlign::Leading;
    label.TextVertzAlign = TPnTextAlign::Trailing;
    label.MarginLeft = 1;
    label.MarginRight = 2;
    label.MarginTop = 3;
    label.MarginBottom = 4;
    label.Align = alBottom;
    label.Enabled = false;
    label.WrapText = true;
    label.Fill.Kind = TPnBrushKind::Gradient;
    label.Fill.Gradient.Style = TPnGradientStyle::Radial;
    label.Fill.Gradient.StopPosition = QPointF(0.5, 1);
    label.Stroke.Kind = TPnBrushKind::Solid;
    label.Stroke.Dash = TPnDash::DashDot;
    label.Stroke.Thickness = 3;
    label.Font.Size = 22;
    label.Font.Style = fsBold | fsStrikeOut;
    expectStableRoundTrip(label, &data);

    // Set only after the round trip, because the family is not restored: the element is read back
    // with Roboto whatever was chosen before saving.
    label.Font.Family = QStringLiteral("Serif");
    auto back = readElement(elementText(label), &data);
    ASSERT_TRUE(back);
    auto &l = static_cast<TPnLabelObject &>(*back);
    EXPECT_EQ(l.Font.Family, QStringLiteral("Roboto"));
    EXPECT_EQ(l.Text, QStringLiteral("align"));
    EXPECT_EQ(l.Name, QStringLiteral("visible"));
    // The edges are not among the saved keys, so they have to be worked out on reading: 10 + 300 =
    // 310 and 20 + 40 = 60.
    EXPECT_EQ(l.Right, 310);
    EXPECT_EQ(l.Bottom, 60);
    EXPECT_TRUE(l.WrapText);
    EXPECT_EQ(l.Font.Style, fsBold | fsStrikeOut);
}

TEST(Label, RunTimeWords)
{
    using L = TPnLabelObject;
    // A rejected value leaves the old one and raises the message: an unknown colour keeps yellow,
    // and big keeps size 16. FONT without a second word is ignored silently. Thickness takes whole
    // numbers only, with $A read as hexadecimal 10, so 2.5 is refused here although a project file
    // may contain it. Text is stored as given, spaces and braces included.
    runWordTable<L>({
        {"textcolor", "", "#FFFF0000", false, [](const L &l) { return l.TextColor == 0xFFFF0000u; }},
        {"TEXTCOLOR", "", "nocolour", true, [](const L &l) { return l.TextColor == 0xFFFFFF00u; }},
        {"Text", "", " {v} x ", false, [](const L &l) { return l.Text == QStringLiteral(" {v} x "); }},
        {"FONT", "size", "30", false, [](const L &l) { return l.Font.Size == 30; }},
        {"FONT", "SIZE", "big", true, [](const L &l) { return l.Font.Size == 16; }},
        {"FONT", "", "30", false, [](const L &l) { return l.Font.Size == 16; }},
        {"FONT", "STYLE", "BI", false, [](const L &l) { return l.Font.Style == (fsBold | fsItalic); }},
        {"FILL", "COLOR", "Lime", false, [](const L &l) { return l.Fill.Color == 0xFF00FF00u; }},
        {"FILL", "KIND", "Solid", false, [](const L &l) { return l.Fill.Kind == TPnBrushKind::Solid; }},
        {"STROKE", "COLOR", "#12", true, [](const L &l) { return l.Stroke.Color == 0xFFFFFFFFu; }},
        {"STROKE", "KIND", "Gradient", false, [](const L &l) { return l.Stroke.Kind == TPnBrushKind::Gradient; }},
        {"STROKE", "THICKNESS", "$A", false, [](const L &l) { return l.Stroke.Thickness == 10; }},
        {"STROKE", "THICKNESS", "2.5", true, [](const L &l) { return l.Stroke.Thickness == 1; }},
        {"TOP", "", "40", false, [](const L &l) { return l.Top == 40; }},
        {"TOP", "", "abc", true, [](const L &l) { return l.Top == 0; }},
    });

    TProjectDataObject data;
    TPnLabelObject label(&data);
    label.Name = QStringLiteral("lbl");
    // Unlike the property words, the object's name is compared with case. Lbl doesn't match lbl,
    // so the colour stays at its yellow default.
    label.RunFunction(QStringLiteral("Lbl"), QStringLiteral("TEXTCOLOR"), {}, QStringLiteral("#FFFF0000"));
    EXPECT_EQ(label.TextColor, 0xFFFFFF00u);
}

TEST(Label, AssignCopiesLooksButNotWrapOrName)
{
    TProjectDataObject data;
    TPnLabelObject source(&data), target(&data);
    source.SetBounds(5, 6, 70, 80);
    source.Text = QStringLiteral("copied");
    source.WrapText = true;
    source.CornerRadius = 9;
    source.TextColor = 0xFF010203;
    source.Font.Size = 40;
    source.Fill.Kind = TPnBrushKind::Solid;
    source.Name = QStringLiteral("src");
    // Copies position, text and looks, but the target keeps its own name and wrap setting. The
    // source's wrap is switched on first, so that leaving it out becomes visible.
    target.Assign(&source);
    EXPECT_EQ(target.Text, QStringLiteral("copied"));
    EXPECT_FALSE(target.WrapText);
    EXPECT_EQ(target.CornerRadius, 9);
    EXPECT_EQ(target.Font.Size, 40);
    EXPECT_EQ(target.Fill.Kind, TPnBrushKind::Solid);
    EXPECT_EQ(target.Right, 75);
    EXPECT_EQ(target.Name, QStringLiteral("Label"));

    TPnShapeObject other(&data);
    TPnLabelObject untouched(&data);
    untouched.Assign(&other);
    EXPECT_EQ(untouched.Width, 0);
}

TEST(Label, DrawsVariablesCentredInYellow)
{
    TProjectDataObject data;
    TPnLabelObject label(&data);
    label.SetBounds(0, 0, 200, 60);
    label.Text = QStringLiteral("{speed}");
    // Without the variable the placeholder itself is drawn.
    const int asTyped = countPixels(render(label, {200, 60}), {0, 0, 200, 60}, isYellowish);
    // Set only after the first rendering, which needs the placeholder undefined. Seven characters
    // then shrink to one, so fewer yellow pixels must remain, but not none.
    data.VariablesItems().setValue(QStringLiteral("speed"), QStringLiteral("8"));
    const QImage image = render(label, {200, 60});
    const int replaced = countPixels(image, {0, 0, 200, 60}, isYellowish);
    EXPECT_GT(replaced, 0);
    EXPECT_LT(replaced, asTyped);
    // Centred: the text sits in the middle third, nothing at the edges.
    EXPECT_EQ(countPixels(image, {0, 0, 70, 60}, isYellowish), 0);
    // Together with the check above, this leaves only the columns from 70 to 129 for the text, the
    // middle 60 of 200.
    EXPECT_EQ(countPixels(image, {130, 0, 70, 60}, isYellowish), 0);
    // The variable is put in only for drawing. If the stored text were replaced, later changes of
    // the variable would have no effect and a save would lose the placeholder.
    EXPECT_EQ(label.Text, QStringLiteral("{speed}"));
}

TEST(Label, DesignFrameOnlyWithFlagAndDesignMode)
{
    TProjectDataObject data;
    TPnLabelObject label(&data);
    label.SetBounds(10, 10, 100, 50);
    // Without text, a lit pixel can come only from the frame, so the checks for zero are exact.
    label.Text.clear();
    label.CornerRadius = 20;
    auto frame = [](const QColor &c) { return !isBlack(c); };
    // The flag alone isn't enough while the label is outside design mode, and design mode alone
    // isn't enough without the flag, as the next check shows.
    EXPECT_EQ(countPixels(render(label, {130, 80}, true), {0, 0, 130, 80}, frame), 0);
    label.DesignMode = true;
    EXPECT_EQ(countPixels(render(label, {130, 80}, false), {0, 0, 130, 80}, frame), 0);
    // Square corners even with a radius: the corner pixel itself is drawn.
    const QImage framed = render(label, {130, 80}, true);
    // The 3 by 3 area surrounds the corner at 10, 10. An outline rounded with radius 20 would pass
    // about 6 pixels further in on each axis and miss it.
    EXPECT_GT(countPixels(framed, {9, 9, 3, 3}, frame), 0);
}

// ---------------------------------------------------------------- image

TEST(Image, DefaultElementTextAndCross)
{
    TProjectDataObject data;
    TPnImageObject image(&data);
    EXPECT_EQ(elementText(image),
              R"({"TPnImageObject":{"name":"Image","top":0,"left":0,"height":0,"width":0,"corner_radius":0,)"
              R"("margin_right":0,"margin_left":0,"margin_top":0,"margin_bottom":0,"align":100,"enabled":true,)"
              R"("visible":true,"image_data":"","fill":)"
                  + defaultFill("Black")
                  + R"(,"stroke":{"color":"White","kind":"None","thickness":1,"dash":"Solid","bitmap":""}}})");

    // No picture has been set, and that's what brings up the cross. The bounds are needed because
    // the default size is 0 by 0.
    image.SetBounds(0, 0, 100, 100);
    const QImage drawn = render(image, {100, 100});
    // Dotted yellow diagonals: some yellow near both diagonals, none off them.
    EXPECT_GT(countPixels(drawn, {20, 20, 12, 12}, isYellowish), 0);
    // The falling diagonal was checked above; this area lies on the rising one, where x + y is
    // about 100. Both are 12 pixels wide so that a gap between dots can't empty them.
    EXPECT_GT(countPixels(drawn, {68, 20, 12, 12}, isYellowish), 0);
    // For rows 5 to 24 the diagonals run through columns 5 to 24 and 76 to 95, so columns 40 to 59
    // must stay free of yellow.
    EXPECT_EQ(countPixels(drawn, {40, 5, 20, 20}, isYellowish), 0);
}

TEST(Image, PictureStretchedOverWholeRectangleAndRoundTrip)
{
    TProjectDataObject data;
    TPnImageObject image(&data);
    image.Bitmap.setImage(checkerImage(100, 50));
    image.SetBounds(0, 0, 200, 200);
    // The radius and the solid fill are set to show that neither affects the picture: it covers
    // the fill and reaches right into the corners.
    image.CornerRadius = 10;
    image.Fill.Kind = TPnBrushKind::Solid;
    image.Fill.Gradient.Color1 = 0xFF00FF00;
    const QImage drawn = render(image, {200, 200});
    EXPECT_EQ(QColor(drawn.pixel(1, 1)), QColor(Qt::red));     // square corners
    EXPECT_EQ(QColor(drawn.pixel(198, 198)), QColor(Qt::blue)); // right half is blue
    // This pixel shows that the proportions are not kept. A 100 by 50 picture fitted into 200 by
    // 200 would cover only 100 rows, and centred it would end at row 150, well above 190.
    EXPECT_EQ(QColor(drawn.pixel(60, 190)), QColor(Qt::red));

    expectStableRoundTrip(image, &data);
    auto back = readElement(elementText(image), &data);
    ASSERT_TRUE(back);
    const auto &i = static_cast<TPnImageObject &>(*back);
    EXPECT_EQ(i.Bitmap.image().convertToFormat(QImage::Format_ARGB32), checkerImage(100, 50));
    EXPECT_EQ(i.CornerRadius, 10);
    EXPECT_EQ(i.Fill.Gradient.Color1, 0xFF00FF00u);
}

TEST(Image, StretchedPictureIsScaledOncePerSize)
{
    TProjectDataObject data;
    TPnImageObject image(&data);
    image.Bitmap.setImage(checkerImage(64, 64));
    image.SetBounds(0, 0, 120, 90);
    // Painting again with the same picture and size must reuse the scaled copy, so five renderings
    // cost one rescale.
    for (int i = 0; i < 5; ++i)
        render(image, {200, 200});
    EXPECT_EQ(image.StretchCache().rescaleCount(), 1);
    // A new width makes the copy stale once; the second rendering at that size uses the cache
    // again.
    image.SetBounds(0, 0, 150, 90);
    render(image, {200, 200});
    render(image, {200, 200});
    EXPECT_EQ(image.StretchCache().rescaleCount(), 2);
    // The bounds stay the same here, so the cache has to notice the new picture too and not go by
    // the size alone.
    image.Bitmap.setImage(checkerImage(32, 32));
    render(image, {200, 200});
    EXPECT_EQ(image.StretchCache().rescaleCount(), 3);
}

TEST(Image, RunTimeWordsAndAssign)
{
    using I = TPnImageObject;
    // Some odd values pass without a message: an empty colour becomes 0, which is fully
    // transparent, and an unknown kind word ends up as Solid. TEXT isn't a word for images and is
    // ignored. The fractional thickness is rejected and leaves 1.
    runWordTable<I>({
        {"stroke", "thickness", "3", false, [](const I &i) { return i.Stroke.Thickness == 3; }},
        {"STROKE", "THICKNESS", "3.5", true, [](const I &i) { return i.Stroke.Thickness == 1; }},
        {"FILL", "COLOR", "Navy", false, [](const I &i) { return i.Fill.Color == 0xFF000080u; }},
        {"FILL", "COLOR", "", false, [](const I &i) { return i.Fill.Color == 0u; }},
        {"FILL", "KIND", "whatever", false, [](const I &i) { return i.Fill.Kind == TPnBrushKind::Solid; }},
        {"TEXT", "", "x", false, [](const I &i) { return i.Fill.Color == 0xFF000000u; }},
    });

    TProjectDataObject data;
    TPnImageObject source(&data), target(&data);
    source.Bitmap.setImage(checkerImage(4, 4));
    source.CornerRadius = 7;
    source.Stroke.Kind = TPnBrushKind::Solid;
    // The two radii differ so that the result is clear. An image keeps its own radius on Assign,
    // whereas labels and shapes take over the source's.
    target.CornerRadius = 2;
    target.Assign(&source);
    EXPECT_FALSE(target.Bitmap.isEmpty());
    EXPECT_EQ(target.Stroke.Kind, TPnBrushKind::Solid);
    EXPECT_EQ(target.CornerRadius, 2);
}

// ---------------------------------------------------------------- shape

TEST(Shape, DefaultElementTextKeepsTheGradient)
{
    TProjectDataObject data;
    TPnShapeObject shape(&data);
    // A new shape has a visible outline from the start, since its stroke is Solid; for labels and
    // images the default stroke kind is None.
    EXPECT_EQ(elementText(shape),
              R"({"TPnShapeObject":{"name":"Shape","top":0,"left":0,"height":0,"width":0,"corner_radius":0,)"
              R"("shape_type":1,"margin_right":0,"margin_left":0,"margin_top":0,"margin_bottom":0,"align":100,)"
              R"("enabled":true,"visible":true,"fill":)"
                  + defaultFill("Red")
                  + R"(,"stroke":{"color":"White","kind":"Solid","thickness":1,"dash":"Solid","bitmap":""}}})");

    shape.Fill.Kind = TPnBrushKind::Gradient;
    shape.Fill.Gradient.Color = 0xFF0000FF;
    shape.Fill.Gradient.StartPosition = QPointF(0.25, 0);
    // No figure is drawn for this number, yet it has to be saved and read back unchanged rather
    // than be replaced by a known one.
    shape.ShapeType = 7;
    expectStableRoundTrip(shape, &data);
    auto back = readElement(elementText(shape), &data);
    ASSERT_TRUE(back);
    const auto &s = static_cast<TPnShapeObject &>(*back);
    EXPECT_EQ(s.Fill.Gradient.Color, 0xFF0000FFu);
    EXPECT_EQ(s.Fill.Gradient.StartPosition, QPointF(0.25, 0));
    EXPECT_EQ(s.ShapeType, 7);

    // An older file with the plain fill keeps the gradient of a new brush.
    auto old = readElement(R"({"TPnShapeObject":{"fill":{"color":"Blue","kind":"Gradient","bitmap":""}}})", &data);
    ASSERT_TRUE(old);
    // The fill's own colour and the gradient's colour are separate fields: Blue from the text sets
    // only the first, and the gradient stays opaque black.
    EXPECT_EQ(static_cast<TPnShapeObject &>(*old).Fill.Gradient.Color, 0xFF000000u);
    EXPECT_EQ(static_cast<TPnShapeObject &>(*old).Fill.Color, 0xFF0000FFu);
}

TEST(Shape, DrawsEachFigure)
{
    TProjectDataObject data;
    TPnShapeObject shape(&data);
    shape.SetBounds(10, 10, 100, 40);
    // Design mode is on for the whole test, so the comparison of renderings with and without the
    // flag can show that shapes draw no frame of their own.
    shape.DesignMode = true;

    // A 1-pixel line on a pixel boundary lights the two rows beside it.
    auto lit = [](const QImage &image, int x, int y) {
        // Either row is enough, since which one gets the colour depends on how the painter rounds.
        // The row above is read too, so y has to be at least 1.
        return !isBlack(QColor(image.pixel(x, y - 1))) || !isBlack(QColor(image.pixel(x, y)));
    };
    // Rectangle (default): white outline, no fill, and no design frame.
    QImage drawn = render(shape, {130, 70}, true);
    EXPECT_TRUE(lit(drawn, 60, 10));
    // The helper allows for a shift between rows only, so for this vertical edge the columns on
    // both sides of the boundary are tried.
    EXPECT_TRUE(lit(drawn, 10, 30) || lit(drawn, 9, 30));
    EXPECT_TRUE(isBlack(QColor(drawn.pixel(60, 30))));
    EXPECT_EQ(drawn, render(shape, {130, 70}, false));

    shape.ShapeType = TPnShapeObject::stLine;
    drawn = render(shape, {130, 70});
    // The line runs along the top edge at y = 10. The left edge and the bottom edge, at 10 + 40 =
    // 50, must stay dark, or an outline would still be drawn.
    EXPECT_TRUE(lit(drawn, 60, 10));
    EXPECT_FALSE(lit(drawn, 10, 30) || lit(drawn, 9, 30));
    EXPECT_FALSE(lit(drawn, 60, 50));

    shape.ShapeType = TPnShapeObject::stCircle;
    shape.Fill.Kind = TPnBrushKind::Solid;
    drawn = render(shape, {130, 70});
    // The centre lies at 10 + 100 / 2 = 60 and 10 + 40 / 2 = 30. It's red now because the fill was
    // made solid; the rectangle above was empty there.
    EXPECT_EQ(QColor(drawn.pixel(60, 30)), QColor(Qt::red));
    EXPECT_TRUE(isBlack(QColor(drawn.pixel(12, 12)))); // outside the ellipse
    EXPECT_TRUE(lit(drawn, 60, 10));

    shape.ShapeType = 7;
    drawn = render(shape, {130, 70});
    // The fill is still solid and the stroke is visible, so an empty image means the unknown type
    // itself stops all drawing.
    EXPECT_EQ(countPixels(drawn, {0, 0, 130, 70}, [](const QColor &c) { return !isBlack(c); }), 0);
}

TEST(Shape, RunTimeWordsAndAssign)
{
    using S = TPnShapeObject;
    // Any whole number is accepted as the type, even 99, for which the word table checks only that
    // it's stored. Text that isn't a number raises the message and leaves 1.
    runWordTable<S>({
        {"type", "", "2", false, [](const S &s) { return s.ShapeType == 2; }},
        {"TYPE", "", "x", true, [](const S &s) { return s.ShapeType == 1; }},
        {"TYPE", "", "99", false, [](const S &s) { return s.ShapeType == 99; }},
        {"STROKE", "COLOR", "Aqua", false, [](const S &s) { return s.Stroke.Color == 0xFF00FFFFu; }},
        {"VISIBLE", "", "false", false, [](const S &s) { return !s.Visible; }},
    });

    TProjectDataObject data;
    TPnShapeObject source(&data), target(&data);
    source.ShapeType = 2;
    source.CornerRadius = 4;
    source.Group = 3;
    source.Lock = true;
    source.Visible = false;
    target.Assign(&source);
    EXPECT_EQ(target.ShapeType, 2);
    EXPECT_EQ(target.CornerRadius, 4);
    EXPECT_EQ(target.Group, 3);
    EXPECT_TRUE(target.Lock);
    // Visibility isn't copied: the source was hidden, but the target stays visible, while group,
    // lock, type and radius are taken over.
    EXPECT_TRUE(target.Visible);
}

// ---------------------------------------------------------------- plug-in canvas

TEST(PluginCanvas, DefaultElementTextAndDrawing)
{
    TProjectDataObject data;
    TPnPluginCanvas canvas(&data);
    // The canvas saves no fill, stroke, font or corner radius, so those keys must not appear in
    // its element.
    EXPECT_EQ(elementText(canvas),
              R"({"TPnPluginCanvas":{"name":"Canvas","top":0,"left":0,"height":0,"width":0,"margin_right":0,)"
              R"("margin_left":0,"margin_top":0,"margin_bottom":0,"aspect_ratio":false,"align":100,"enabled":true,)"
              R"("visible":true,"loading_text":"Loading..."}})");

    canvas.SetBounds(10, 10, 180, 80);
    const QImage drawn = render(canvas, {200, 100});
    auto notBlack = [](const QColor &c) { return !isBlack(c); };
    // Dotted frame: the top edge is lit in places only.
    EXPECT_GT(countPixels(drawn, {20, 10, 160, 1}, notBlack), 20);
    // The strip is 160 pixels long. More than 20 lit pixels show that there is a frame, and fewer
    // than 150 that it has gaps and isn't a solid line.
    EXPECT_LT(countPixels(drawn, {20, 10, 160, 1}, notBlack), 150);
    EXPECT_GT(countPixels(drawn, {60, 35, 80, 30}, isWhitish), 0); // the text
    canvas.LoadingText.clear();
    // The area starts 2 pixels inside the frame on each side, so with the loading text removed
    // nothing in it may be lit.
    EXPECT_EQ(countPixels(render(canvas, {200, 100}), {12, 12, 176, 76}, notBlack), 0);

    canvas.AspectRatio = true;
    canvas.LoadingText = QStringLiteral("visible");
    expectStableRoundTrip(canvas, &data);
}

TEST(PluginCanvas, SetBoundsStoresEvenWhenRefused)
{
    TProjectDataObject data;
    TPnLabelObject parent(&data);
    parent.SetBounds(0, 0, 100, 100);
    TPnPluginCanvas canvas(&data);
    // The parent is set by hand, without adding the canvas to its children, because the bounds
    // check needs nothing more than the parent's size.
    canvas.Parent = &parent;
    ASSERT_TRUE(canvas.SetBounds(10, 10, 50, 50));
    // 60 + 80 = 140 goes beyond the parent's width of 100, so the call returns false. Left and
    // width are stored all the same, but the right edge keeps 10 + 50 = 60 from the accepted call.
    // After a refusal the edges therefore can't be used as if they matched the size.
    EXPECT_FALSE(canvas.SetBounds(60, 10, 80, 50));
    EXPECT_EQ(canvas.Left, 60);
    EXPECT_EQ(canvas.Width, 80);
    EXPECT_EQ(canvas.Right, 60); // the edges wait for the next update
    // The link was made by hand, so it's also cut by hand before the two objects are destroyed.
    canvas.Parent = nullptr;
}

TEST(PluginCanvas, WordsAndAssign)
{
    using C = TPnPluginCanvas;
    // The canvas has no fill, so the word is dropped without a message. Words shared by the kinds,
    // such as VISIBLE, still work.
    runWordTable<C>({
        {"FILL", "COLOR", "Red", false, [](const C &c) { return c.Visible; }},
        {"VISIBLE", "", "false", false, [](const C &c) { return !c.Visible; }},
    });
    TProjectDataObject data;
    TPnPluginCanvas source(&data), target(&data);
    source.LoadingText = QStringLiteral("wait");
    source.Group = 2;
    source.Lock = true;
    source.AspectRatio = true;
    target.Assign(&source);
    EXPECT_EQ(target.LoadingText, QStringLiteral("wait"));
    EXPECT_EQ(target.Group, 2);
    EXPECT_TRUE(target.Lock);
    // The aspect ratio setting stays with the target, although it is saved in the file; text,
    // group and lock are copied.
    EXPECT_FALSE(target.AspectRatio);
}

TEST(StaticKinds, ActionLinesReachThemThroughThePaint)
{
    RegisterModelKinds();
    TPnProjectContainer project;
    auto label = std::make_unique<TPnLabelObject>(project.ProjectData.get());
    label->Name = QStringLiteral("lbl1");
    // The plain pointer is taken before the move, which empties the local owner. It stays valid
    // because the project keeps the label until the end of the test.
    TPnLabelObject *l = label.get();
    project.AddObject(std::move(label));
    // Each line is one action of the form object, property, optional second word and value. The
    // lines are only queued here, and the value may contain spaces.
    project.ProjectData->AddActions(QStringLiteral("UI lbl1.TEXT=Hello World\r\nUI lbl1.FONT.SIZE=20"));
    QImage image(64, 64, QImage::Format_ARGB32);
    QPainter p(&image);
    // Painting is what runs the queue. The image isn't filled beforehand, as no pixel of it is
    // looked at.
    project.Paint(&p);
    EXPECT_EQ(l->Text, QStringLiteral("Hello World"));
    EXPECT_EQ(l->Font.Size, 20);
    // Actions that have run leave the queue, so another paint wouldn't apply them again.
    EXPECT_EQ(project.ProjectData->ActionsCount(), 0);
}
