/*
 * Checks the project container's file format from both sides: what it writes, compared byte for
 * byte with stored golden files, and what it makes of good, odd and broken input. A project is
 * filled or read from text, saved through the container, and then read back or compared as raw
 * bytes. Faults inside one element or rule are reported through the notifier while the load still
 * succeeds, whereas faults at the top level come back as a failed status. Several tests rely on
 * that split, so they look at the returned status, the recorded messages and the surviving object
 * names together. The test kinds have to be registered before text that names them is loaded,
 * which the fixture does.
 */
#include "TestKinds.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnProjectContainer.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using pntest::RecordingNotifier;
using pntest::TestBox;
using pntest::TestLayout;

namespace {

// Tests compare the whole list of recorded messages with this text, so a change of wording, or one
// message too many, makes them fail.
const QString kLoadError = QStringLiteral("#015: Error loading objects!");

// The macro is glued to the slash by the compiler, so it has to expand to a plain string literal
// and not to a variable.
QString dataPath(const char *name)
{
    return QStringLiteral(PN_MODEL_TEST_DATA "/") + QString::fromUtf8(name);
}

// A fixture that can't be opened is a non-fatal failure: the read then gives an empty array and
// the caller's comparison runs on. The file is opened without text mode, so line endings reach the
// comparison unchanged.
QByteArray golden(const char *name)
{
    QFile f(dataPath(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

// Lists the names of this one level only, in list order. Children of layouts are left out, so
// nested objects have to be checked separately.
QStringList names(const TPnObjectList &list)
{
    QStringList out;
    for (const auto &o : list)
        out << o->Name;
    return out;
}

// The pattern makes neighbouring pixels differ, so swapped or shifted rows show up in a
// comparison. The mask limits the change to the blue byte, which leaves the seed's alpha as it is:
// seed 0xFF00FF00 at x = 1, y = 1 gives 31 + 17 = 0x30, hence 0xFF00FF30.
QImage testImage(int w, int h, QRgb seed)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, seed ^ QRgb((x * 31 + y * 17) & 0xFF));
    return image;
}

// Every field of both kinds away from its default, nested two deep, with
// pictures, gradients and rules.
void fillProject(TPnProjectContainer &p)
{
    TProjectDataObject *data = p.ProjectData.get();
    // Letters outside ASCII and double quotes test the encoding and the escaping together. The
    // backslash, line break and tab in the fields below do the same for the other escapes.
    p.Name = QStringLiteral("Every kind \u00e4\u20ac \"q\"");
    p.Version = QStringLiteral("2.5");
    p.Url = QStringLiteral("u");
    p.Author = QStringLiteral("a\\b");
    p.Description = QStringLiteral("d\r\ne\tf");
    p.Width = 800;
    p.Height = 480;
    p.SensorOutput = true;
    p.BgColor = 0x80123456;
    p.Icon.setImage(testImage(4, 4, 0xFF000000));
    p.BgImage.setImage(testImage(8, 3, 0x80FF0000));

    auto box = std::make_unique<TestBox>(data);
    box->Name = QStringLiteral("align"); // a name that is also a key
    box->Text = QStringLiteral("visible");
    // The arguments are left, top, width and height. A negative left is allowed, and the right
    // edge becomes -5 + 120 = 115, which the round-trip test checks after loading.
    box->SetBounds(-5, 7, 120, 33);
    box->CornerRadius = 4;
    box->TextColor = 0xFF00FFFF;
    box->TextAlign = TPnTextAlign::Trailing;
    box->MarginLeft = 1;
    box->MarginRight = 2;
    box->MarginTop = 3;
    box->MarginBottom = 4;
    box->Align = alRight;
    box->Enabled = false;
    box->Visible = false;
    box->Group = 3;
    box->CommandKey = QStringLiteral("[CTRL] + A");
    box->ActionsOn = QStringLiteral("UI x.TEXT=1\r\nVAR y=2");
    box->Picture.setImage(testImage(5, 2, 0xFF00FF00));
    // A gradient kind is set while the bitmap is filled as well. The parts the chosen kind doesn't
    // use must still be saved, or switching the kind later would lose them.
    box->Fill.Kind = TPnBrushKind::Gradient;
    box->Fill.Color = 0xFFFFFFFF;
    box->Fill.Bitmap.setImage(testImage(2, 2, 0xFF0000FF));
    box->Fill.Gradient.Style = TPnGradientStyle::Radial;
    box->Fill.Gradient.StartPosition = QPointF(0.25, 0.5);
    box->Fill.Gradient.StopPosition = QPointF(1, 0.125);
    box->Fill.Gradient.Color1 = 0xFFFA8072;
    box->Stroke.Kind = TPnBrushKind::Bitmap;
    box->Stroke.Thickness = 3;
    box->Stroke.Dash = TPnDash::DashDotDot;
    box->Font.Size = 21;
    box->Font.Style = fsBold | fsStrikeOut;
    p.AddObject(std::move(box));

    auto outer = std::make_unique<TestLayout>(data);
    outer->Name = QStringLiteral("fill");
    outer->SetBounds(10, 10, 300, 300);
    auto inner = std::make_unique<TestLayout>(data);
    inner->SetBounds(20, 20, 100, 100);
    // This box has to go in before the layout is moved into its parent, because the move leaves
    // the local pointer null. It's the object the round-trip test reaches through two levels of
    // children.
    static_cast<TestLayout *>(inner.get())->AddObject(std::make_unique<TestBox>(data));
    outer->AddObject(std::move(inner));
    outer->AddObject(std::make_unique<TestBox>(data));
    p.AddObject(std::move(outer));

    // The first rule keeps its defaults and the second changes every field, so both the defaults
    // and the set values have to survive, in this order.
    p.Actions.push_back(std::make_unique<TPnCActionsObject>());
    auto rule = std::make_unique<TPnCActionsObject>();
    rule->Variable = QStringLiteral("t");
    rule->Value = QStringLiteral("3");
    rule->Actions = QStringLiteral("UI a.VISIBLE=0");
    rule->ActionType = QStringLiteral("<");
    rule->Enabled = false;
    p.Actions.push_back(std::move(rule));
}

class ProjectFile : public ::testing::Test {
protected:
    // Runs before each test, so registering the same kinds again in one process has to be
    // harmless. Without it the loader would skip the test elements as unknown.
    void SetUp() override { pntest::registerTestKinds(); }
    // The framework builds a new fixture for each test, so the directory object isn't shared
    // between tests.
    pntest::TempDir dir;
};

} // namespace

// Comparing bytes rather than parsed values also pins down key order, escapes, spacing and number
// format. A deliberate change of the format therefore needs new golden files.
TEST_F(ProjectFile, GoldenBytes)
{
    TPnProjectContainer empty;
    ASSERT_TRUE(empty.SaveToFile(dir.file(QStringLiteral("empty.pnu"))));
    EXPECT_EQ(dir.read(QStringLiteral("empty.pnu")), golden("empty.pnu"));

    ASSERT_TRUE(empty.SaveToFile(dir.file(QStringLiteral("e.json"))));
    EXPECT_EQ(dir.read(QStringLiteral("e.json")), golden("empty-indented.json"));
    // The result for e.json has been compared already, so it does no harm if a file system that
    // ignores case puts both names into one file.
    ASSERT_TRUE(empty.SaveToFile(dir.file(QStringLiteral("e.JSON"))));
    EXPECT_EQ(dir.read(QStringLiteral("e.JSON")), golden("empty.pnu")) << "only lower-case .json is indented";

    empty.FileName = QStringLiteral("kept");
    // A path without an extension gets .pnu added, so the data lands in noext.pnu and nothing
    // appears under the bare name.
    ASSERT_TRUE(empty.SaveToFile(dir.file(QStringLiteral("noext"))));
    EXPECT_EQ(dir.read(QStringLiteral("noext.pnu")), golden("empty.pnu"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("noext"))));
    EXPECT_EQ(empty.FileName, QStringLiteral("kept")) << "saving does not change the file name";

    TPnProjectContainer rules;
    rules.Name = QStringLiteral("Rules \"quoted\"");
    rules.Width = 800;
    rules.Height = 480;
    rules.Url = QStringLiteral("http://example.invalid/p");
    rules.Author = QStringLiteral("Ann");
    rules.SensorOutput = true;
    rules.Description = QStringLiteral("line 1\r\nline 2");
    rules.BgColor = 0x80FF0000;
    rules.Actions.push_back(std::make_unique<TPnCActionsObject>());
    auto rule = std::make_unique<TPnCActionsObject>();
    rule->Variable = QStringLiteral("temp");
    rule->Value = QStringLiteral("30");
    rule->Actions = QStringLiteral("UI lbl.TEXT=hot");
    rule->ActionType = QStringLiteral(">");
    rule->Enabled = false;
    rules.Actions.push_back(std::move(rule));
    EXPECT_EQ(rules.SaveToBytes(pn::JsonLayout::Compact), golden("rules.pnu"));

    // Loading the golden file itself tests the reader against fixed input, not just against what
    // the writer produced a moment ago.
    TPnProjectContainer back;
    ASSERT_TRUE(back.LoadFromFile(dataPath("rules.pnu")));
    EXPECT_EQ(back.SaveToBytes(pn::JsonLayout::Compact), golden("rules.pnu"));
    ASSERT_EQ(back.Actions.size(), 2u);
    // The first rule was saved with its defaults, so these two checks show what an untouched rule
    // contains: the equals sign and enabled.
    EXPECT_EQ(back.Actions[0]->ActionType, QStringLiteral("="));
    EXPECT_TRUE(back.Actions[0]->Enabled);
}

TEST_F(ProjectFile, RoundTripIsByteIdentical)
{
    // The two extensions select the compact and the indented layout, and both have to carry the
    // same data.
    for (const char *name : {"all.pnu", "all.json"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(QString::fromUtf8(name));
        TPnProjectContainer first;
        fillProject(first);
        ASSERT_TRUE(first.SaveToFile(path));
        // Nested objects count too: the box, the outer layout, the inner layout and the two boxes
        // within them make 5, although the top-level list holds only 2.
        EXPECT_EQ(first.ObjectCount, 5);
        const QByteArray saved = dir.read(QString::fromUtf8(name));

        TPnProjectContainer second;
        // Design mode is switched on before the load, so the loader has to hand it down to objects
        // created later, including those two levels deep.
        second.SetDesignMode(true);
        ASSERT_TRUE(second.LoadFromFile(path));
        EXPECT_EQ(second.FileName, path);
        EXPECT_EQ(second.ObjectCount, 5);
        EXPECT_EQ(names(second.Objects), QStringList({QStringLiteral("align"), QStringLiteral("fill")}));
        // Follows the outer layout, then the inner layout, then its box. The parent pointer must
        // name the inner layout, not the project or the outer one.
        TPnCustomObject *nested = second.Objects[1]->Children[0]->Children[0].get();
        EXPECT_EQ(nested->Parent, second.Objects[1]->Children[0].get());
        EXPECT_TRUE(nested->DesignMode);
        const auto *box = static_cast<TestBox *>(second.Objects[0].get());
        EXPECT_EQ(box->Right, 115);
        EXPECT_EQ(box->Fill.Gradient.StartPosition, QPointF(0.25, 0.5));
        // Image equality takes the pixel format into account, and a decoded picture needn't come
        // back in the format it was made in, so it's converted before the comparison.
        EXPECT_EQ(box->Picture.image().convertToFormat(QImage::Format_ARGB32), testImage(5, 2, 0xFF00FF00));
        EXPECT_EQ(second.BgImage.image().convertToFormat(QImage::Format_ARGB32), testImage(8, 3, 0x80FF0000));

        // Saving what was loaded over the same path must give the same bytes, which would expose
        // any field that is written but not read, since those were all moved off their defaults.
        ASSERT_TRUE(second.SaveToFile(path));
        EXPECT_EQ(dir.read(QString::fromUtf8(name)), saved);
    }
}

// The base64 text of a PNG signature and header that claim the largest
// size a PNG may have, padded long enough to be decoded ahead on a worker.
QByteArray hugePngHeaderText()
{
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end. It adds up as 8 bytes of signature, 4 of chunk length, 4 of chunk type and 13 of
    // header, or 29.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\x7f\xff\xff\xff\x7f\xff\xff\xff\x08\x06\0\0\0", 29);
    // With the padding there are 2077 bytes, which become 2772 characters of base64. The picture
    // data itself is missing, so decoding has to fail.
    png.append(2048, '\0');
    return png.toBase64();
}

// A fault in an element or a rule ends only the list it stands in. The load as a whole still
// succeeds, what came before the fault is kept, and one message is recorded.
TEST_F(ProjectFile, ReadingRobustness)
{
    // Opens the objects array, so each case that uses it has to close both the array and the outer
    // object itself.
    const char *prefix = "{\"name\":\"P\",\"objects\":[";
    // The expected names are those of the top level, and the messages are the complete list. In
    // the wrong-type case the text in b's top stops the list: a stays, b is dropped, c isn't
    // reached, yet the action after the array is still read. For integers 5.0 is accepted and 5.5
    // is an error.
    struct Case {
        const char *title;
        QByteArray text;
        QStringList objects;
        QStringList messages;
        int rules;
    } cases[] = {
        {"unknown element skipped", QByteArray(prefix) + R"({"TPnNoSuchObject":{"name":"n","objects":[{"TPnTestBox":{}}]}},{"TPnTestBox":{"name":"a"}}],"actions":[{}]})",
         {QStringLiteral("a")}, {}, 1},
        {"class names compare with case", QByteArray(prefix) + R"({"tpntestbox":{"name":"n"}},{"TPnTestBox":{"name":"a"}}]})",
         {QStringLiteral("a")}, {}, 0},
        {"wrong type stops the list, rules still read",
         QByteArray(prefix) + R"({"TPnTestBox":{"name":"a"}},{"TPnTestBox":{"name":"b","top":"5"}},{"TPnTestBox":{"name":"c"}}],"actions":[{"variable":"v"}]})",
         {QStringLiteral("a")}, {kLoadError}, 1},
        {"invalid colour in an element", QByteArray(prefix) + R"({"TPnTestBox":{"name":"a","text_color":"Nocolour"}}]})",
         {}, {kLoadError}, 0},
        {"element that is not an object", QByteArray(prefix) + R"({"TPnTestBox":{"name":"a"}},5,{"TPnTestBox":{}}]})",
         {QStringLiteral("a")}, {kLoadError}, 0},
        {"body that is not an object", QByteArray(prefix) + R"({"TPnTestBox":[]}]})", {}, {kLoadError}, 0},
        {"fraction where an integer belongs", QByteArray(prefix) + R"({"TPnTestBox":{"name":"a","top":5.0}},{"TPnTestBox":{"name":"b","top":5.5}}]})",
         {QStringLiteral("a")}, {kLoadError}, 0},
        {"nested list stops, the outer goes on",
         QByteArray(prefix) + R"({"TPnLayoutObject":{"name":"L","objects":[{"TPnTestBox":{"name":"in"}},{"TPnTestBox":{"visible":1}}]}},{"TPnTestBox":{"name":"after"}}]})",
         {QStringLiteral("L"), QStringLiteral("after")}, {kLoadError}, 0},
        {"bad rule ends the rules", R"({"actions":[{"variable":"a"},{"enabled":"yes"},{"variable":"c"}]})", {}, {kLoadError}, 1},
        {"decoy key holding project keys",
         R"({"name":"P","extra":{"name":"X","width":1,"objects":[{"TPnTestBox":{"name":"decoy"}}],"actions":[{}]},"objects":[]})",
         {}, {}, 0},
        {"bad picture in an element goes on",
         QByteArray(prefix) + R"({"TPnTestBox":{"name":"a","picture":"!!"}},{"TPnTestBox":{"name":"b"}}]})",
         {QStringLiteral("a"), QStringLiteral("b")},
         {QStringLiteral("#205, Can't convert image from file! error in project file.")}, 0},
        {"picture whose header claims 2^31 - 1 pixels each way",
         QByteArray(prefix) + R"({"TPnTestBox":{"name":"a","picture":")" + hugePngHeaderText() + R"("}},{"TPnTestBox":{"name":"b"}}]})",
         {QStringLiteral("a"), QStringLiteral("b")},
         {QStringLiteral("#205, Can't convert image from file! error in project file.")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // The recorder isn't passed to anything; it collects messages while it exists, so it has
        // to be created before the load.
        RecordingNotifier notes;
        TPnProjectContainer p;
        // Set once for both passes. Clearing the project leaves the width alone, and no case has a
        // width at the top level, so 640 must still be there after each load.
        p.Width = 640;
        // Each text runs twice, the second time with a UTF-8 byte order mark in front, and the
        // outcome must be the same.
        for (const QByteArray &text : {c.text, QByteArray(QByteArray("\xEF\xBB\xBF") + c.text)}) {
            // Loading adds to what is already there, so without clearing the project and the
            // messages the second pass would see the results of both.
            p.Clear();
            notes.messages.clear();
            ASSERT_TRUE(p.LoadFromText(QString::fromUtf8(text)));
            EXPECT_EQ(names(p.Objects), c.objects);
            EXPECT_EQ(notes.messages, c.messages);
            EXPECT_EQ(int(p.Actions.size()), c.rules);
            EXPECT_EQ(p.Width, 640) << "a missing key keeps the value";
            // Only the decoy case contains this name, inside an unknown key. Its keys must not be
            // taken for those of the project.
            EXPECT_NE(p.Name, QStringLiteral("X"));
        }
    }
}

// The box gives top as 1 and then as 9, with the height before both, so the last value has to win
// and the bottom edge has to follow it: 9 + 4 = 13.
TEST_F(ProjectFile, KeysAreReadInAnyOrderAndTheLastDuplicateWins)
{
    TPnProjectContainer p;
    ASSERT_TRUE(p.LoadFromText(QStringLiteral(
        R"({"objects":[{"TPnTestBox":{"font":{"size":30,"name":"Arial","style":"I"},"height":4,"name":"x","top":1,"left":2,"width":3,"top":9}}],)"
        R"("width":10,"name":"A","height":20,"name":"B","bg_color":"claRed","sensor_output":true})")));
    EXPECT_EQ(p.Name, QStringLiteral("B"));
    EXPECT_EQ(p.Width, 10);
    EXPECT_EQ(p.Height, 20);
    // The colour name carries a cla prefix in the text and gives opaque red, so names are accepted
    // in that form as well.
    EXPECT_EQ(p.BgColor, 0xFFFF0000u);
    EXPECT_TRUE(p.SensorOutput);
    ASSERT_EQ(p.Count(), 1);
    const auto *box = static_cast<TestBox *>(p.Items(0));
    EXPECT_EQ(box->Top, 9);
    EXPECT_EQ(box->Bottom, 13);
    EXPECT_EQ(box->Font.Size, 30);
    EXPECT_EQ(box->Font.Style, int(fsItalic));
    EXPECT_EQ(box->Font.Family, QStringLiteral("Roboto")) << "the font name is not read back";
    EXPECT_EQ(p.ObjectCount, 1);
}

// The limits apply to the number's size, not to its having a fraction. A value outside the range
// counts as an element fault, like a wrong type.
TEST_F(ProjectFile, FloatFieldsTakeAnyNumberInRangeAndSaveTheFractionAsTyped)
{
    // Numbers are kept as text so that their spelling reaches the parser unchanged, such as 1e2 or
    // 12.0. The expected output holds two fragments separated by a bar, because other keys may
    // stand between them. The 1.3 case matters because a float holds it only approximately, and
    // widening it to double would bring extra digits into the file.
    struct Case {
        const char *thickness;
        const char *size;
        bool loads;
        float readThickness;
        float readSize;
        const char *saved; // the stroke and font as written back
    } cases[] = {
        {"1.5", "16.5", true, 1.5f, 16.5f, R"("thickness":1.5,"dash":"Solid")" "|" R"("size":16.5,)"},
        {"1.3", "9.75", true, 1.3f, 9.75f, R"("thickness":1.3,"dash":"Solid")" "|" R"("size":9.75,)"},
        {"2", "12.0", true, 2.0f, 12.0f, R"("thickness":2,"dash":"Solid")" "|" R"("size":12,)"},
        {"-0.5", "1e2", true, -0.5f, 100.0f, R"("thickness":-0.5,"dash":"Solid")" "|" R"("size":100,)"},
        {"3e9", "12", false, 0, 0, ""},
        {"18446744073709551615", "12", false, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.thickness);
        RecordingNotifier notes;
        TPnProjectContainer p;
        const QString text = QStringLiteral(R"({"objects":[{"TPnTestBox":{"name":"a","stroke":{"thickness":%1},)"
                                            R"("font":{"size":%2}}},{"TPnTestBox":{"name":"b"}}]})")
                                 .arg(QLatin1String(c.thickness), QLatin1String(c.size));
        ASSERT_TRUE(p.LoadFromText(text));
        // The bad thickness sits in the first element, so the list stops there and b isn't read
        // either. The rest of the loop needs a loaded box, hence the early continue.
        if (!c.loads) {
            EXPECT_EQ(names(p.Objects), QStringList{});
            EXPECT_EQ(notes.messages, QStringList{kLoadError});
            continue;
        }
        EXPECT_EQ(names(p.Objects), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        const auto *box = static_cast<TestBox *>(p.Items(0));
        EXPECT_EQ(box->Stroke.Thickness, c.readThickness);
        EXPECT_EQ(box->Font.Size, c.readSize);
        const QByteArray saved = p.SaveToBytes(pn::JsonLayout::Compact);
        for (const QByteArray &part : QByteArray(c.saved).split('|'))
            EXPECT_TRUE(saved.contains(part)) << part.constData() << " in " << saved.constData();
    }
}

// Callers that want a fresh project have to clear it first. After two loads there are two objects
// and two rules, but the object count covers only the second array.
TEST_F(ProjectFile, LoadFromTextDoesNotClear)
{
    TPnProjectContainer p;
    ASSERT_TRUE(p.LoadFromText(QStringLiteral(R"({"objects":[{"TPnTestBox":{"name":"a"}}],"actions":[{}]})")));
    ASSERT_TRUE(p.LoadFromText(QStringLiteral(R"({"objects":[{"TPnTestBox":{"name":"b"}}],"actions":[{}]})")));
    EXPECT_EQ(names(p.Objects), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(p.Actions.size(), 2u);
    EXPECT_EQ(p.ObjectCount, 1) << "the count restarts at each objects array";
}

TEST_F(ProjectFile, TopLevelErrorsPropagateAndKeepWhatWasRead)
{
    // Where changed is true, the name stands before the faulty key and is read first. Broken
    // syntax or a root that isn't an object is found before any field is set, so the default name
    // remains.
    struct Case {
        const char *title;
        const char *text;
        bool changed; // the name "Partial" was read before the error
    } cases[] = {
        {"not JSON", R"({"name":"Partial",)", false},
        {"not an object", R"(["name"])", false},
        {"height as text", R"({"name":"Partial","height":"600"})", true},
        {"invalid colour", R"({"name":"Partial","bg_color":"Purpleish"})", true},
        {"undecodable icon", R"({"name":"Partial","icon":"AAAA"})", true},
        {"objects not an array", R"({"name":"Partial","objects":{}})", true},
        {"size out of range", R"({"name":"Partial","width":4294967296})", true},
        {"size at 2^64 - 1, which once wrapped to -1", R"({"name":"Partial","width":18446744073709551615})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TPnProjectContainer p;
        // A file name is set beforehand so that forgetting it can be told from never having had
        // one.
        p.FileName = QStringLiteral("/somewhere/good.pnu");
        const pn::Status st = p.LoadFromText(QString::fromUtf8(c.text));
        EXPECT_FALSE(st);
        EXPECT_FALSE(st.error().isEmpty());
        EXPECT_EQ(p.Name, c.changed ? QStringLiteral("Partial") : QStringLiteral("New Project"));
        EXPECT_EQ(p.FileName.isEmpty(), c.changed) << "a partly read project forgets its file";
    }
}

// A project that was read only in part must not be saved back over its source, as the elements
// that were dropped would be lost for good.
TEST_F(ProjectFile, AFailedLoadCannotOverwriteTheGoodFile)
{
    RecordingNotifier notes;
    const QString good = dir.file(QStringLiteral("good.pnu"));
    const QByteArray goodBytes = QByteArray("\xEF\xBB\xBF")
                                 + R"({"name":"Good","objects":[{"TPnTestBox":{"name":"a"}},{"TPnTestBox":{"name":"b","left":"x"}},{"TPnTestBox":{"name":"c"}}]})";
    dir.write(QStringLiteral("good.pnu"), goodBytes);

    TPnProjectContainer p;
    // The load reports success even though b is faulty and c was not reached. The emptied file
    // name is what marks the project as incomplete, and saving to an empty name is refused.
    ASSERT_TRUE(p.LoadFromFile(good));
    EXPECT_EQ(names(p.Objects), QStringList{QStringLiteral("a")});
    EXPECT_EQ(notes.messages, QStringList{kLoadError});
    EXPECT_TRUE(p.FileName.isEmpty());
    EXPECT_FALSE(p.SaveToFile(p.FileName));
    EXPECT_EQ(dir.read(QStringLiteral("good.pnu")), goodBytes);

    // A file that is not JSON leaves the open project, file name included.
    const QString other = dir.file(QStringLiteral("other.pnu"));
    // Saving doesn't set the file name, so the project is written out and loaded again. Afterwards
    // it has a file name and one object that the failed loads below must leave alone.
    ASSERT_TRUE(p.SaveToFile(other));
    ASSERT_TRUE(p.LoadFromFile(other));
    for (const char *broken : {"{\"name\":\"Broken\",", "[{\"name\":\"Broken\"}]"}) {
        dir.write(QStringLiteral("broken.pnu"), broken);
        EXPECT_FALSE(p.LoadFromFile(dir.file(QStringLiteral("broken.pnu"))));
        EXPECT_EQ(p.FileName, other);
        EXPECT_EQ(p.Count(), 1);
    }

    // The list still holds the error from the first load, which would spoil the exact comparison
    // below.
    notes.messages.clear();
    const QString missing = dir.file(QStringLiteral("missing.pnu"));
    EXPECT_FALSE(p.LoadFromFile(missing));
    EXPECT_EQ(notes.messages, QStringList{QStringLiteral("#011: Can't open file: ") + missing});
    EXPECT_EQ(p.FileName, other);
    EXPECT_EQ(p.Count(), 1);
}

TEST_F(ProjectFile, AFailedSaveLeavesTheOldFileWhole)
{
    const QString path = dir.file(QStringLiteral("p.pnu"));
    TPnProjectContainer p;
    // The container takes over the box, and the returned pointer stays usable for switching the
    // failure on and off while the project lives.
    auto *box = static_cast<TestBox *>(p.AddObject(std::make_unique<TestBox>(p.ProjectData.get())));
    ASSERT_TRUE(p.SaveToFile(path));
    const QByteArray before = dir.read(QStringLiteral("p.pnu"));
    EXPECT_EQ(p.ObjectCount, 1);

    box->ThrowInSave = true;
    // With a second object a completed save would give other bytes and a count of 2, so unchanged
    // values prove that the failed save touched neither.
    p.AddObject(std::make_unique<TestBox>(p.ProjectData.get()));
    const pn::Status st = p.SaveToFile(path);
    EXPECT_FALSE(st);
    // The exception thrown by the box must not leave the save call. It's turned into a failed
    // status that carries the exception's text.
    EXPECT_TRUE(st.error().contains(QStringLiteral("box can't be saved")));
    EXPECT_EQ(dir.read(QStringLiteral("p.pnu")), before);
    EXPECT_EQ(p.ObjectCount, 1);

    // The box is made saveable again so that only the missing folder can cause this failure.
    box->ThrowInSave = false;
    EXPECT_FALSE(p.SaveToFile(dir.file(QStringLiteral("no/such/folder/p.pnu"))));
}

TEST_F(ProjectFile, NestingDepthIsCapped)
{
    // Wraps a leaf in the given number of layouts from the inside out, so the numbering runs
    // backwards and the outermost is L0. For a depth of 2 the first pass makes L1 around the leaf
    // and the second L0 around L1. The box called next stands beside the whole nest.
    auto nested = [](int depth) {
        QString text = QStringLiteral("{\"TPnTestBox\":{\"name\":\"leaf\"}}");
        for (int i = 0; i < depth; ++i)
            text = QStringLiteral("{\"TPnLayoutObject\":{\"name\":\"L%1\",\"objects\":[%2]}}").arg(depth - 1 - i).arg(text);
        return QStringLiteral("{\"objects\":[%1,{\"TPnTestBox\":{\"name\":\"next\"}}]}").arg(text);
    };
    RecordingNotifier notes;
    TPnProjectContainer fits;
    ASSERT_TRUE(fits.LoadFromText(nested(kMaxObjectNesting - 1)));
    EXPECT_TRUE(notes.messages.isEmpty());
    // The limit minus one layouts, plus the leaf, plus the box beside them, gives the limit plus
    // one.
    EXPECT_EQ(fits.ObjectCount, kMaxObjectNesting + 1);

    TPnProjectContainer deep;
    // One layout more puts the leaf beyond the limit. Only the innermost list stops, with a single
    // message, so the outermost layout and the box after it are still loaded.
    ASSERT_TRUE(deep.LoadFromText(nested(kMaxObjectNesting)));
    EXPECT_EQ(notes.messages, QStringList{kLoadError});
    EXPECT_EQ(names(deep.Objects), QStringList({QStringLiteral("L0"), QStringLiteral("next")}));
}
