// The project-file form of the three button kinds: key order and defaults,
// byte-identical round trips, the reading rule and bad values.
#include "ButtonTestSupport.h"
#include "TestKinds.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/widgets/PnImageButtonObj.h"

#include <QFile>
#include <gtest/gtest.h>

using buttontest::kButtonKinds;
using buttontest::makeButton;
using buttontest::saveElement;

namespace {

// A golden element, without the file's closing line break.
QByteArray golden(const QString &name)
{
    // A file that can't be opened gives a text with its name instead of an error, so a comparison
    // fails with the name in its output.
    QFile file(QStringLiteral(PN_BUTTON_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return "missing " + name.toUtf8();
    return file.readAll().trimmed();
}

// The class name is also the key of the element in the file. The stem takes _default.json or
// _full.json to name the two golden files of a kind.
struct KindFiles {
    const char *className;
    const char *stem;
} kFiles[] = {
    {"TPnButtonObject", "button_text"},
    {"TPnIconButtonObject", "button_icon"},
    {"TPnImageButtonObject", "button_image"},
};

// Null when the text is not JSON, which callers check before use. Only the body under the class
// name is handed to LoadFromJSON(), not the element around it.
std::unique_ptr<TPnButtonCore> loadElement(const char *className, const QByteArray &element, TProjectDataObject *data)
{
    auto parsed = pn::parseJson(element);
    if (!parsed)
        return nullptr;
    auto button = makeButton(className, data);
    button->LoadFromJSON(parsed.value().at(className));
    return button;
}

} // namespace

TEST(ButtonFile, NewObjectsWriteTheirDefaultsInKeyOrder)
{
    for (const KindFiles &k : kFiles) {
        SCOPED_TRACE(k.className);
        // A new one for each kind, so the count checked below is 1 rather than a running total.
        TProjectDataObject data;
        auto button = makeButton(k.className, &data);
        ASSERT_TRUE(button);
        EXPECT_EQ(saveElement(*button), golden(QLatin1String(k.stem) + QStringLiteral("_default.json")));
        EXPECT_EQ(data.TotalObjectsCount, 1);
    }
}

TEST(ButtonFile, EveryKeyRoundTripsByteIdentical)
{
    // The files set every field away from its default, with names and
    // captions that equal key names ("text", "visible", "group" ...).
    for (const KindFiles &k : kFiles) {
        SCOPED_TRACE(k.className);
        const QByteArray file = golden(QLatin1String(k.stem) + QStringLiteral("_full.json"));
        TProjectDataObject data;
        auto button = loadElement(k.className, file, &data);
        ASSERT_TRUE(button);
        EXPECT_EQ(saveElement(*button), file);
        EXPECT_FALSE(button->ButtonOn) << "the on state is never stored";
        // The edges are not compared through the file but against the loaded position and size, so
        // a load that left them stale would fail here.
        EXPECT_EQ(button->Right, button->Left + button->Width);
        EXPECT_EQ(button->Bottom, button->Top + button->Height);
    }
}

// Looks at the fields one by one, because a round trip alone would also pass if two values were
// swapped on reading and swapped back on saving.
TEST(ButtonFile, CaptionsThatEqualKeyNamesStayValues)
{
    TProjectDataObject data;
    auto text = loadElement("TPnButtonObject", golden(QStringLiteral("button_text_full.json")), &data);
    auto *button = static_cast<TPnButtonObject *>(text.get());
    EXPECT_EQ(button->Name, QStringLiteral("text"));
    EXPECT_EQ(button->Text, QStringLiteral("visible"));
    EXPECT_EQ(button->TextOn, QStringLiteral("group"));
    EXPECT_FALSE(button->Visible);
    EXPECT_EQ(button->Group, 3);
    EXPECT_EQ(button->ActionsOn, QString::fromUtf8("UI lbl.TEXT=Grüße \"on\""));
}

TEST(ButtonFile, KeysInAnyOrderAndUnknownKeysSkipped)
{
    for (const KindFiles &k : kFiles) {
        SCOPED_TRACE(k.className);
        const QByteArray file = golden(QLatin1String(k.stem) + QStringLiteral("_full.json"));
        pn::Json element = pn::parseJson(file).value();
        const pn::Json &body = element.at(k.className);
        // Reversed, with foreign keys whose values hold known key names.
        pn::Json shuffled = pn::Json::object();
        shuffled["extra"] = pn::Json::object({{"name", "x"}, {"visible", true}, {"objects", pn::Json::array()}});
        // Keys go in from last to first, yet the save must match the file byte for byte: the order
        // written comes from the writer, not from the order read.
        for (auto it = body.rbegin(); it != body.rend(); ++it)
            shuffled[it.key()] = it.value();
        shuffled["more"] = pn::Json::array({"group", 5});

        TProjectDataObject data;
        auto button = makeButton(k.className, &data);
        button->LoadFromJSON(shuffled);
        EXPECT_EQ(saveElement(*button), file);
    }
}

// A value of the wrong type must throw rather than be converted or skipped. The width of
// 4294967296 is 2^32, which would become 0 if it were cut to 32 bits.
TEST(ButtonFile, WrongValueTypesAreErrors)
{
    struct Row {
        const char *key;
        const char *json;
        bool imageButtonToo;
    } rows[] = {
        {"top", R"("1")", true},
        {"group", "1.5", true},
        {"width", "4294967296", true},
        {"enabled", R"("true")", true},
        {"commandkey", "7", true},
        {"blink_interval", "null", true},
        {"fill", "5", true},
        {"fill", R"({"color":"notacolour"})", true},
        {"stroke", R"({"thickness":"thin"})", true},
        {"bitmap_on", "false", true},
        {"textcolor", R"("notacolour")", false},
        {"font", R"({"size":"big"})", false},
        {"font_on", "[]", false},
        {"toggle_type", "1", true},
    };
    for (const KindFiles &k : kFiles) {
        for (const Row &r : rows) {
            // Keys a kind does not have are skipped as unknown and would not throw, so those rows
            // are left out: the caption keys for the image button, and bitmap_on for the text
            // button below. That leaves 13 rows for the text button, 14 for the icon button and 11
            // for the image button.
            const bool image = QLatin1String(k.className) == QLatin1String("TPnImageButtonObject");
            if (image && !r.imageButtonToo)
                continue;
            if (QLatin1String(k.className) == QLatin1String("TPnButtonObject") && QLatin1String(r.key) == QLatin1String("bitmap_on"))
                continue;
            SCOPED_TRACE(testing::Message() << k.className << " " << r.key << ": " << r.json);
            pn::Json body = pn::Json::object();
            body[r.key] = pn::Json::parse(r.json);
            // Every row gets a new button, so fields read before an earlier throw can't affect it.
            TProjectDataObject data;
            auto button = makeButton(k.className, &data);
            EXPECT_THROW(button->LoadFromJSON(body), std::runtime_error);
        }
    }
}

TEST(ButtonFile, APictureThatDoesNotDecodeIsReportedAndReadingGoesOn)
{
    pntest::RecordingNotifier notes;
    for (const char *kind : {"TPnIconButtonObject", "TPnImageButtonObject"}) {
        SCOPED_TRACE(kind);
        // The notifier outlives both rounds, so messages of the first kind would otherwise be
        // counted for the second.
        notes.messages.clear();
        pn::Json body = pn::Json::object();
        body["bitmap_on"] = "not a picture";
        body["bitmap_off"] = "";
        body["group"] = 4;
        TProjectDataObject data;
        auto button = makeButton(kind, &data);
        button->LoadFromJSON(body);
        // The group arrives although a picture in the same body failed, so a bad picture does not
        // throw as the wrong types above do.
        EXPECT_EQ(button->Group, 4);
        EXPECT_EQ(notes.messages,
                  QStringList{QStringLiteral("#205, Can't convert image from file! error in project file.")});
    }
}

TEST(ButtonFile, AProjectWithAllThreeKindsLoadsThroughTheFactory)
{
    // Both registrations come before the load, which creates objects by class name: the buttons
    // from the first, the layout from the test kinds.
    RegisterButtonKinds();
    pntest::registerTestKinds();
    QByteArray text = "{\"objects\":[" + golden(QStringLiteral("button_text_full.json")) + ","
                      + golden(QStringLiteral("button_image_full.json"))
                      + ",{\"TPnLayoutObject\":{\"name\":\"L\",\"width\":100,\"height\":100,\"objects\":["
                      + golden(QStringLiteral("button_icon_full.json")) + "]}}]}";
    TPnProjectContainer panel;
    ASSERT_TRUE(panel.LoadFromText(QString::fromUtf8(text)));
    // Count() covers the top level only: text button, image button and layout. ObjectCount also
    // includes the icon button inside the layout, which makes 4.
    ASSERT_EQ(panel.Count(), 3);
    EXPECT_EQ(panel.ObjectCount, 4);
    EXPECT_EQ(panel.Items(0)->ClassName(), QStringLiteral("TPnButtonObject"));
    EXPECT_EQ(panel.Items(1)->ClassName(), QStringLiteral("TPnImageButtonObject"));
    TPnCustomObject *icon = panel.Items(2)->Children.at(0).get();
    EXPECT_EQ(icon->ClassName(), QStringLiteral("TPnIconButtonObject"));
    // The nested button must point back to the layout that holds it, not to the panel.
    EXPECT_EQ(icon->Parent, panel.Items(2));
    EXPECT_NE(dynamic_cast<TPnIconButtonObject *>(icon), nullptr);
}
