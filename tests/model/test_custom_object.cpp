/*
 * Checks the base object of the designer model through small objects built in memory. Geometry
 * comes first: edges derived from position and size, strict borders in hit testing, confinement to
 * the parent, and scaling. Next come the scripted property changes, run directly by word or taken
 * from the action queue of the shared TProjectDataObject. The last part covers the text forms of
 * enums, points and pictures, and the two-way link between objects and tree items. Rejected input
 * is expected to leave the old value in place, and RecordingNotifier collects the messages that go
 * with it.
 */
#include "TestKinds.h"
#include "designer/model/PnCustomObject.h"
#include "designer/model/PnTree.h"

#include <QBuffer>
#include <QLocale>
#include <gtest/gtest.h>

using pntest::RecordingNotifier;
using pntest::TestBox;
using pntest::TestLayout;

namespace {

// Bounds are set while the box has no parent, so no containment rule applies yet. The returned
// unique_ptr hands ownership to AddObject, whose raw pointer result the tests keep.
std::unique_ptr<TestBox> box(TProjectDataObject *data, int l, int t, int w, int h)
{
    auto b = std::make_unique<TestBox>(data);
    b->SetBounds(l, t, w, h);
    return b;
}

} // namespace

TEST(CustomObject, DefaultsAndEdges)
{
    TProjectDataObject data;
    TPnCustomObject o(&data);
    EXPECT_EQ(o.Name, QStringLiteral("Noname"));
    EXPECT_EQ(o.Align, 100);
    EXPECT_EQ(o.Index, -1);
    EXPECT_TRUE(o.Enabled && o.Visible);
    EXPECT_FALSE(o.Lock || o.DesignMode || o.SystemMenu || o.Selected);
    EXPECT_EQ(o.FrameColor, 0xFFB1B1B1u);
    EXPECT_EQ(o.ClassName(), QStringLiteral("TPnCustomObject"));

    // The four arguments are edges, not a size: 110 - 10 gives width 100 and 70 - 20 gives height
    // 50.
    ASSERT_TRUE(o.SetBoundsRect(10, 20, 110, 70));
    EXPECT_EQ(o.Width, 100);
    EXPECT_EQ(o.Height, 50);
    EXPECT_EQ(o.Right, 110);
    EXPECT_EQ(o.Bottom, 70);
}

// A point lying exactly on an edge counts as outside, for the parent and for its children.
// Children are searched in the order they were added, and the parent itself is the answer when no
// enabled, visible child contains the point.
TEST(CustomObject, HitTestBordersOrderAndDisabledChildren)
{
    TProjectDataObject data;
    TestLayout parent(&data);
    parent.SetBounds(0, 0, 100, 100);
    auto *under = parent.AddObject(box(&data, 10, 10, 50, 50));
    auto *over = parent.AddObject(box(&data, 30, 30, 50, 50));
    auto *off = parent.AddObject(box(&data, 70, 0, 20, 20));
    // This box spans 70 to 90 across and 0 to 20 down, so it does contain (80, 10). Disabling it
    // is what lets that point fall through to the parent.
    off->Enabled = false;

    struct Case {
        QPointF point;
        TPnCustomObject *expected;
    } cases[] = {
        {{0, 50}, nullptr},      // on the parent's left border
        {{50, 0}, nullptr},      // on its top border
        {{100, 50}, nullptr},    // right border
        {{0.5, 50}, &parent},    // just inside
        {{10, 20}, &parent},     // on the child's left border: falls to the parent
        {{40, 40}, under},       // overlap: the earlier child wins
        {{70, 70}, over},
        {{80, 10}, &parent},     // a disabled child is passed over
    };
    for (const Case &c : cases)
        EXPECT_EQ(parent.ObjectAtPoint(c.point), c.expected) << c.point.x() << "," << c.point.y();

    // Hiding the first match does not end the search: (40, 40) also lies in the second box, which
    // spans 30 to 80 both ways.
    under->Visible = false;
    EXPECT_EQ(parent.ObjectAtPoint({40, 40}), over);
}

// A request is applied whole or refused whole, with no clamping. The parent spans 100 to 300 on
// both axes: left 250 plus width 50 ends at 300 and is accepted, while 251 plus 50 ends at 301 and
// is refused. Sharing an edge with the parent is therefore allowed.
TEST(CustomObject, SetBoundsStaysInsideParent)
{
    TProjectDataObject data;
    TestLayout parent(&data);
    parent.SetBounds(100, 100, 200, 200);
    auto *child = parent.AddObject(box(&data, 150, 150, 50, 50));

    struct Case {
        int l, t, w, h;
        bool applied;
    } cases[] = {
        {100, 100, 200, 200, true}, {99, 150, 50, 50, false}, {150, 99, 50, 50, false},
        {251, 150, 50, 50, false},  {150, 251, 50, 50, false}, {250, 250, 50, 50, true},
    };
    for (const Case &c : cases) {
        // Back to a known position before each row, so that a refused request can be recognised by
        // Left still being 150.
        child->SetBounds(150, 150, 50, 50);
        EXPECT_EQ(child->SetBounds(c.l, c.t, c.w, c.h), c.applied) << c.l << "," << c.t;
        EXPECT_EQ(child->Left, c.applied ? c.l : 150);
        EXPECT_EQ(child->Right, child->Left + child->Width);
    }
    // Here the edges are given directly, and a right edge of 301 is one past the parent's 300.
    EXPECT_FALSE(child->SetBoundsRect(150, 150, 301, 200));
    EXPECT_TRUE(child->SetBoundsRect(150, 150, 300, 300));

    // The relative position follows the parent; writing it sets the absolute one.
    EXPECT_EQ(child->RelLeft(), 50);
    // Relative 7 plus the parent's top of 100 gives the absolute 107.
    child->WriteRelTop(7);
    EXPECT_EQ(child->Top, 107);
    // With no parent of its own, the layout's relative position equals its absolute one.
    EXPECT_EQ(parent.RelLeft(), 100);
}

// The first factor is vertical and the second horizontal. Fractions are cut off, not rounded: top
// 5 * 0.5 = 2.5 becomes 2 and height 7 * 0.5 = 3.5 becomes 3. Bottom is then the sum of the cut
// values, 2 + 3 = 5; scaling the old bottom edge of 12 would have given 6.
TEST(CustomObject, ScaleTruncatesInSinglePrecision)
{
    TProjectDataObject data;
    TPnCustomObject o(&data);
    // The fields are written directly, so Right and Bottom are not kept in step here and Scale has
    // to work them out itself.
    o.Left = 3;
    o.Top = 5;
    o.Width = 10;
    o.Height = 7;
    o.MarginLeft = 3;
    o.MarginTop = 3;
    o.Scale(0.5f, 2.0f);
    EXPECT_EQ(o.Left, 6);
    EXPECT_EQ(o.Top, 2);
    EXPECT_EQ(o.Width, 20);
    EXPECT_EQ(o.Height, 3);
    EXPECT_EQ(o.Right, 26);
    EXPECT_EQ(o.Bottom, 5);
    EXPECT_EQ(o.MarginLeft, 6);
    EXPECT_EQ(o.MarginTop, 1);
}

// The object name must match in letter case, while the property word may be in either case.
// Numbers may be decimal, or hexadecimal with a $ or 0x prefix, so "$10" is 16 and "0x20" is 32.
// For the flags, a non-zero number such as 7 means true.
TEST(CustomObject, RunFunctionBaseWords)
{
    RecordingNotifier notes;
    TProjectDataObject data;
    TPnCustomObject o(&data);
    o.Name = QStringLiteral("Button1");
    o.SetBounds(1, 2, 30, 40);

    o.RunFunction(QStringLiteral("button1"), QStringLiteral("TOP"), {}, QStringLiteral("9"));
    EXPECT_EQ(o.Top, 2) << "names compare with letter case";

    struct Case {
        const char *word, *value;
        int top, left, right, bottom;
        bool visible, enabled;
    } cases[] = {
        {"top", "9", 9, 1, 31, 42, true, true},   // edges are not recomputed
        {"LEFT", "$10", 9, 16, 31, 42, true, true},
        {"Right", "0x20", 9, 16, 32, 42, true, true},
        {"BOTTOM", "-5", 9, 16, 32, -5, true, true},
        {"visible", "0", 9, 16, 32, -5, false, true},
        {"VISIBLE", "TRUE", 9, 16, 32, -5, true, true},
        {"enabled", "false", 9, 16, 32, -5, true, false},
        {"ENABLED", "7", 9, 16, 32, -5, true, true},
        {"WIDTH", "1", 9, 16, 32, -5, true, true}, // not a base word
    };
    // One object goes through the whole table, so a row's expected values include the changes made
    // by the rows above it. Reordering rows means recomputing the columns.
    for (const Case &c : cases) {
        o.RunFunction(QStringLiteral("Button1"), QString::fromUtf8(c.word), {}, QString::fromUtf8(c.value));
        EXPECT_EQ(o.Top, c.top) << c.word;
        EXPECT_EQ(o.Left, c.left) << c.word;
        EXPECT_EQ(o.Right, c.right) << c.word;
        EXPECT_EQ(o.Bottom, c.bottom) << c.word;
        EXPECT_EQ(o.Visible, c.visible) << c.word;
        EXPECT_EQ(o.Enabled, c.enabled) << c.word;
    }
    // This also covers the WIDTH row: a word the base object does not know is ignored without a
    // message.
    EXPECT_TRUE(notes.messages.isEmpty());

    // A value that can't be read leaves the field as it was and reports one message per call.
    o.RunFunction(QStringLiteral("Button1"), QStringLiteral("TOP"), {}, QStringLiteral("abc"));
    o.RunFunction(QStringLiteral("Button1"), QStringLiteral("VISIBLE"), {}, QStringLiteral("maybe"));
    EXPECT_EQ(o.Top, 9);
    EXPECT_TRUE(o.Visible);
    EXPECT_EQ(notes.messages, QStringList(2, QStringLiteral("#287, Object Propertie Value Error: ")));
}

// The queue holds three actions for b. TEXT is applied, FAIL raises the error, and LEFT=5 is not
// reached, so Left keeps its 0. Applying does not consume the entries, because other objects in
// the same paint still have to read them.
TEST(CustomObject, ApplyActionsStopsAtTheFirstError)
{
    TProjectDataObject data;
    TestBox b(&data);
    b.Name = QStringLiteral("b");
    data.AddActions(QStringLiteral("UI b.TEXT=one\nUI b.FAIL=x\nUI b.LEFT=5"));
    b.ApplyActions();
    EXPECT_EQ(b.Text, QStringLiteral("one"));
    EXPECT_EQ(b.Left, 0) << "the rest of the queue is skipped for this object";
    EXPECT_EQ(data.ActionsCount(), 3) << "the queue belongs to the paint, not to one object";
}

// Unknown text decodes to a default instead of failing: Solid for brushes and dashes, Linear for
// gradients, Center for alignment. Resource brushes and Custom dashes are written as "Solid", so
// they do not survive a round trip.
TEST(CustomObject, TextEncodersRoundTrip)
{
    using O = TPnCustomObject;
    struct Brush {
        TPnBrushKind kind;
        const char *text;
    } brushes[] = {{TPnBrushKind::None, "None"},         {TPnBrushKind::Solid, "Solid"},
                   {TPnBrushKind::Gradient, "Gradient"}, {TPnBrushKind::Bitmap, "Bitmap"},
                   {TPnBrushKind::Resource, "Solid"}};
    for (const Brush &b : brushes)
        EXPECT_EQ(O::BrushKindToString(b.kind), QString::fromUtf8(b.text));
    EXPECT_EQ(O::StringToBrushKind(QStringLiteral("Gradient")), TPnBrushKind::Gradient);
    EXPECT_EQ(O::StringToBrushKind(QStringLiteral("none")), TPnBrushKind::Solid) << "case-sensitive";
    EXPECT_EQ(O::StringToBrushKind(QStringLiteral("Resource")), TPnBrushKind::Solid);

    for (TPnDash d : {TPnDash::Solid, TPnDash::Dash, TPnDash::Dot, TPnDash::DashDot, TPnDash::DashDotDot})
        EXPECT_EQ(O::StringToDash(O::DashToString(d)), d);
    EXPECT_EQ(O::DashToString(TPnDash::Custom), QStringLiteral("Solid"));
    EXPECT_EQ(O::StringToDash(QStringLiteral("Dotted")), TPnDash::Solid);

    EXPECT_EQ(O::GradientStyleToString(TPnGradientStyle::Radial), QStringLiteral("Radial"));
    EXPECT_EQ(O::StringToGradientStyle(QStringLiteral("Conic")), TPnGradientStyle::Linear);
    EXPECT_EQ(O::TextAlignToString(TPnTextAlign::Trailing), QStringLiteral("Trailing"));
    EXPECT_EQ(O::StringToTextAlign(QStringLiteral("Leading")), TPnTextAlign::Leading);
    EXPECT_EQ(O::StringToTextAlign(QStringLiteral("Left")), TPnTextAlign::Center);

    EXPECT_EQ(O::StringToFontStyle(QStringLiteral("BU")), fsBold | fsUnderline);
    // The letters come out in the fixed order B, I, U, O.
    EXPECT_EQ(O::FontStyleToString(fsStrikeOut | fsUnderline | fsItalic | fsBold), QStringLiteral("BIUO"));
    EXPECT_EQ(O::FontStyleToString(0), QString());
    // Unknown and lower-case letters are skipped one by one, which leaves just the O here.
    EXPECT_EQ(O::StringToFontStyle(QStringLiteral("xbOi")), int(fsStrikeOut));
}

// Stored points must read the same on any machine. German writes the decimal point as a comma, so
// a locale-aware conversion would give "0,5:1".
TEST(CustomObject, GradientPointsIgnoreTheLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = TPnCustomObject::PositionToString(QPointF(0.5, 1));
    // Restored before the checks, since the default locale is shared by the whole process and
    // would leak into later tests.
    QLocale::setDefault(before);
    EXPECT_EQ(text, QStringLiteral("0.5:1"));

    // Reading accepts a dot or a comma as the decimal sign, but needs exactly two numbers around
    // one colon. Otherwise the target keeps its (9, 9), and a half-valid text such as "1:" changes
    // neither coordinate.
    struct Case {
        const char *text;
        QPointF expected;
    } cases[] = {
        {"0.5:1", {0.5, 1}}, {"0,25:0,75", {0.25, 0.75}}, {"-1.5:2", {-1.5, 2}},
        {"0.5", {9, 9}},     {"a:1", {9, 9}},            {"1:", {9, 9}}, {"1:2:3", {9, 9}},
    };
    for (const Case &c : cases) {
        QPointF p(9, 9);
        TPnCustomObject::StringToPosition(QString::fromUtf8(c.text), p);
        EXPECT_EQ(p, c.expected) << c.text;
    }
    QPointF p;
    // Coordinates pass through single precision, so 0.1 comes back as double(0.1f), which differs
    // from the double 0.1.
    TPnCustomObject::StringToPosition(TPnCustomObject::PositionToString(QPointF(0.1, 0.3333333f)), p);
    EXPECT_EQ(p, QPointF(double(0.1f), double(0.3333333f)));
}

TEST(CustomObject, PicturesAsBase64Png)
{
    RecordingNotifier notes;
    EXPECT_EQ(TPnCustomObject::BitmapToString(PnPicture()), QString());

    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 200));
    const QString text = TPnCustomObject::BitmapToString(PnPicture(image));
    EXPECT_TRUE(QByteArray::fromBase64(text.toLatin1()).startsWith("\x89PNG"));

    PnPicture back;
    TPnCustomObject::StringToBitmap(back, text);
    ASSERT_FALSE(back.isEmpty());
    // QImage equality also compares the format, and the decoder may pick a different one, hence
    // the conversion.
    EXPECT_EQ(back.image().convertToFormat(QImage::Format_ARGB32), image);
    // Encoding the decoded picture again must give the same text, so loading and saving leaves it
    // unchanged.
    EXPECT_EQ(TPnCustomObject::BitmapToString(back), text);

    // Other formats the codecs know are read too.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    PnPicture fromBmp;
    TPnCustomObject::StringToBitmap(fromBmp, QString::fromLatin1(bmp.toBase64()));
    EXPECT_EQ(fromBmp.image().size(), QSize(3, 2));

    // The three bad inputs must leave the picture already held untouched. Two messages are
    // recorded for the three calls.
    PnPicture kept(image);
    TPnCustomObject::StringToBitmap(kept, QString());
    TPnCustomObject::StringToBitmap(kept, QStringLiteral("not base64!"));
    TPnCustomObject::StringToBitmap(kept, QStringLiteral("aGVsbG8="));
    EXPECT_EQ(kept.image(), image);
    EXPECT_EQ(notes.messages,
              QStringList(2, QStringLiteral("#205, Can't convert image from file! error in project file.")));
}

TEST(CustomObject, AddToTreeAndItsLifetime)
{
    TProjectDataObject data;
    auto layout = std::make_unique<TestLayout>(&data);
    auto *hidden = layout->AddObject(box(&data, 0, 0, 1, 1));
    hidden->Name = QStringLiteral("hidden");
    hidden->Visible = false;
    auto *shown = layout->AddObject(box(&data, 0, 0, 1, 1));

    TPnMemoryTreeNode root;
    layout->AddToTree(&root);
    ASSERT_EQ(root.Children.size(), 1u);
    // The reference stays valid after the layout is deleted, because root owns the node.
    TPnMemoryTreeNode &item = *root.Children[0];
    EXPECT_EQ(item.Text, QStringLiteral("Layout"));
    EXPECT_EQ(item.Tag(), layout.get());
    EXPECT_TRUE(item.Expanded);
    ASSERT_EQ(item.Children.size(), 2u);
    EXPECT_EQ(item.Children[0]->TextColor, 0xFF656565u);
    // A zero colour means none was set; the hidden box gets its own grey.
    EXPECT_EQ(item.Children[1]->TextColor, 0u);
    EXPECT_FALSE(item.Children[1]->Expanded);
    EXPECT_EQ(shown->TreeItem, item.Children[1].get());

    // Neither side keeps a pointer to the other once it is gone.
    item.Children.pop_back();
    EXPECT_EQ(shown->TreeItem, nullptr);
    // Deleting the object must clear the node's Tag, or a later click in the tree would follow a
    // dangling pointer.
    layout.reset();
    EXPECT_EQ(item.Tag(), nullptr);
}
