// Run-time words of the button kinds, and the copy the designer's paste makes.
#include "ButtonTestSupport.h"
#include "TestKinds.h"
#include "designer/widgets/PnButtonObj.h"
#include "designer/widgets/PnIconButtonObj.h"
#include "designer/widgets/PnImageButtonObj.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using buttontest::makeButton;
using buttontest::saveElement;

namespace {

// The tests compare the complete message with this text, trailing space included, so the message
// carries neither the property name nor the rejected value.
const QString kValueError = QStringLiteral("#287, Object Propertie Value Error: ");

// One run-time word and its expected effect. The kind is a template parameter so that the check
// receives the concrete class and can read fields that the common base lacks.
template <class Kind>
struct WordRow {
    const char *property;
    const char *sub;
    const char *value;
    // Null for a value that does not convert: the message shows and nothing
    // changes.
    std::function<bool(const Kind &)> applied;
};

// Runs each row on a new object named "B" and checks the effect, or the
// message and an unchanged object.
template <class Kind>
void runWords(const char *className, const std::vector<WordRow<Kind>> &rows)
{
    // Shared by the rows and therefore cleared at the start of each; otherwise one row's message
    // would fail the next.
    pntest::RecordingNotifier notes;
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << className << " " << r.property << "." << r.sub << "=" << r.value);
        notes.messages.clear();
        TProjectDataObject data;
        auto object = makeButton(className, &data);
        // The cast is unchecked: className and Kind have to name the same class.
        auto &button = static_cast<Kind &>(*object);
        button.Name = QStringLiteral("B");
        // Taken after the name is set, so a difference later on can only come from the word.
        const QByteArray before = saveElement(button);
        // Compared on its own, so the check holds whether or not the saved element contains the
        // button state.
        const bool onBefore = button.ButtonOn;
        button.RunFunction(QStringLiteral("B"), QString::fromUtf8(r.property), QString::fromUtf8(r.sub),
                           QString::fromUtf8(r.value));
        // An empty std::function tests as false, so a row whose last entry is nullptr takes the
        // error branch.
        if (r.applied) {
            EXPECT_TRUE(r.applied(button));
            EXPECT_TRUE(notes.messages.isEmpty()) << notes.messages.join(QLatin1Char('|')).toStdString();
        } else {
            // Exactly one message is expected; a word that reports the same bad value twice fails
            // here.
            EXPECT_EQ(notes.messages, QStringList{kValueError});
            EXPECT_EQ(saveElement(button), before);
            EXPECT_EQ(button.ButtonOn, onBefore);
        }
    }
}

// Rows for the kinds that have a caption and separate on and off looks. Several rows also read the
// matching field of the other look, for example FONT SIZE 20 must leave FontOn at 16, so a word
// that reaches both looks is caught.
template <class Kind>
std::vector<WordRow<Kind>> captionRows()
{
    using K = const Kind &;
    // Property and sub words match in any letter case. Colours take names, with or without the cla
    // prefix, or hex with alpha first: "#80102030" gives 0x80102030, and Red gets alpha FF. Whole
    // numbers may be written $20 or 0x10, giving 32 and 16, while 12.5 is an error. An empty fill
    // colour becomes 0 without a message, an unknown fill kind becomes Solid, and the sub words
    // FONT COLOR and STROKEON DASH are passed over silently.
    return {
        {"TEXTCOLOR", "", "Red", [](K b) { return b.TextColor == 0xFFFF0000u; }},
        {"textcolor", "", "#80102030", [](K b) { return b.TextColor == 0x80102030u; }},
        {"TEXTCOLOR", "", "reddish", nullptr},
        {"TextColorOn", "", "claNavy", [](K b) { return b.TextColorOn == 0xFF000080u; }},
        {"TEXTCOLORON", "", "#12", nullptr},
        {"TEXT", "", "Hello World", [](K b) { return b.Text == QStringLiteral("Hello World"); }},
        {"text", "", "", [](K b) { return b.Text.isEmpty(); }},
        {"TEXTON", "", "Lit", [](K b) { return b.TextOn == QStringLiteral("Lit"); }},
        {"BUTTONON", "", "1", [](K b) { return b.ButtonOn; }},
        {"buttonon", "", "TRUE", [](K b) { return b.ButtonOn; }},
        {"BUTTONON", "", "$10", [](K b) { return b.ButtonOn; }},
        {"BUTTONON", "", "maybe", nullptr},
        {"BLINK", "", "true", [](K b) { return b.Blink; }},
        {"BLINK", "", "yes", nullptr},
        {"FONT", "SIZE", "20", [](K b) { return b.Font.Size == 20 && b.FontOn.Size == 16; }},
        {"FONT", "size", "0x10", [](K b) { return b.Font.Size == 16; }},
        {"FONT", "SIZE", "12.5", nullptr},
        {"FONT", "STYLE", "BU", [](K b) { return b.Font.Style == (fsBold | fsUnderline); }},
        {"FONT", "COLOR", "Red", [](K b) { return b.Font.Size == 16 && b.TextColor != 0xFFFF0000u; }},
        {"FONTON", "SIZE", "30", [](K b) { return b.FontOn.Size == 30 && b.Font.Size == 16; }},
        {"FONTON", "STYLE", "IO", [](K b) { return b.FontOn.Style == (fsItalic | fsStrikeOut); }},
        {"FILL", "COLOR", "Blue", [](K b) { return b.Fill.Color == 0xFF0000FFu; }},
        {"FILL", "COLOR", "", [](K b) { return b.Fill.Color == 0u; }},
        {"FILL", "KIND", "Gradient", [](K b) { return b.Fill.Kind == TPnBrushKind::Gradient; }},
        {"FILL", "KIND", "Sparkly", [](K b) { return b.Fill.Kind == TPnBrushKind::Solid; }},
        {"FILL", "COLOR", "bluish", nullptr},
        {"FILLON", "COLOR", "Lime", [](K b) { return b.FillOn.Color == 0xFF00FF00u && b.Fill.Color == 0xFF000000u; }},
        {"STROKE", "THICKNESS", "3", [](K b) { return b.Stroke.Thickness == 3; }},
        {"STROKE", "THICKNESS", "2.5", nullptr},
        {"STROKE", "KIND", "None", [](K b) { return b.Stroke.Kind == TPnBrushKind::None; }},
        {"STROKEON", "COLOR", "Red", [](K b) { return b.StrokeOn.Color == 0xFFFF0000u; }},
        {"STROKEON", "KIND", "Solid", [](K b) { return b.StrokeOn.Kind == TPnBrushKind::Solid; }},
        {"STROKEON", "DASH", "Dot", [](K b) { return b.StrokeOn.Dash == TPnDash::Solid; }},
        // The base words follow the kind's own.
        {"VISIBLE", "", "0", [](K b) { return !b.Visible; }},
        {"TOP", "", "abc", nullptr},
        {"LEFT", "", "$20", [](K b) { return b.Left == 32; }},
    };
}

} // namespace

// Text and icon buttons run the identical list, so a word added to one of them alone does not
// belong in captionRows.
TEST(ButtonWords, TextButton)
{
    runWords<TPnButtonObject>("TPnButtonObject", captionRows<TPnButtonObject>());
}

TEST(ButtonWords, IconButtonHasTheSameWords)
{
    runWords<TPnIconButtonObject>("TPnIconButtonObject", captionRows<TPnIconButtonObject>());
}

// The image button has its own, shorter list. For BUTTONON a number other than zero means on, so
// -1 switches it on, while the word "on" does not convert. ENABLED and BOTTOM show that words of
// the base still get through.
TEST(ButtonWords, ImageButton)
{
    using K = const TPnImageButtonObject &;
    runWords<TPnImageButtonObject>(
        "TPnImageButtonObject",
        {
            {"BUTTONON", "", "-1", [](K b) { return b.ButtonOn; }},
            {"BUTTONON", "", "on", nullptr},
            {"Blink", "", "1", [](K b) { return b.Blink; }},
            {"FILL", "COLOR", "Teal", [](K b) { return b.Fill.Color == 0xFF008080u; }},
            {"FILL", "KIND", "Bitmap", [](K b) { return b.Fill.Kind == TPnBrushKind::Bitmap; }},
            {"STROKE", "COLOR", "nope", nullptr},
            {"STROKE", "THICKNESS", "4", [](K b) { return b.Stroke.Thickness == 4; }},
            {"ENABLED", "", "false", [](K b) { return !b.Enabled; }},
            {"BOTTOM", "", "x", nullptr},
        });
}

// The value x is neither a number nor a colour, so a button that handled FONT SIZE or TEXTCOLOR
// would report an error. An empty message list therefore shows that the words were passed over,
// not that they were applied without effect.
TEST(ButtonWords, WordsTheImageButtonDoesNotKnowChangeNothing)
{
    pntest::RecordingNotifier notes;
    TProjectDataObject data;
    auto button = makeButton("TPnImageButtonObject", &data);
    button->Name = QStringLiteral("B");
    const QByteArray before = saveElement(*button);
    for (const char *word : {"TEXT", "TEXTCOLOR", "FONT", "FILLON", "STROKEON"})
        button->RunFunction(QStringLiteral("B"), QString::fromLatin1(word), QStringLiteral("SIZE"), QStringLiteral("x"));
    EXPECT_EQ(saveElement(*button), before);
    EXPECT_TRUE(notes.messages.isEmpty());
}

// Object names are compared with their letter case, unlike the property words: "button1" does not
// reach "Button1".
TEST(ButtonWords, OnlyTheExactNameReacts)
{
    pntest::RecordingNotifier notes;
    for (const char *kind : buttontest::kButtonKinds) {
        SCOPED_TRACE(kind);
        TProjectDataObject data;
        auto button = makeButton(kind, &data);
        button->Name = QStringLiteral("Button1");
        const QByteArray before = saveElement(*button);
        button->RunFunction(QStringLiteral("button1"), QStringLiteral("BUTTONON"), {}, QStringLiteral("1"));
        button->RunFunction(QStringLiteral("button1"), QStringLiteral("VISIBLE"), {}, QStringLiteral("0"));
        // Had the name matched, the value "junk" would have produced the value error, so this call
        // also proves that the name is checked before the value is converted.
        button->RunFunction(QStringLiteral("Other"), QStringLiteral("BLINK"), {}, QStringLiteral("junk"));
        EXPECT_FALSE(button->ButtonOn);
        EXPECT_EQ(saveElement(*button), before);
    }
    EXPECT_TRUE(notes.messages.isEmpty());
}

// The BUTTONON word sets the state and does no more than that. A click on the same button would
// switch the mate off and fire an event.
TEST(ButtonWords, ButtonOnNeitherReleasesTheGroupNorFires)
{
    for (const char *kind : buttontest::kButtonKinds) {
        SCOPED_TRACE(kind);
        TProjectDataObject data;
        int events = 0;
        data.OnButtonEvent = [&](const QString &, const QString &, const QString &, bool) { ++events; };
        pntest::TestLayout layout(&data);
        layout.SetBounds(0, 0, 100, 100);
        auto *button = static_cast<TPnButtonCore *>(layout.AddObject(makeButton(kind, &data)));
        auto *mate = static_cast<TPnButtonCore *>(layout.AddObject(makeButton(kind, &data)));
        button->Name = QStringLiteral("B");
        // Both are toggles of group 1 inside one layout, the setup in which a click does release
        // the mate; without it the test would pass for the wrong reason.
        for (TPnButtonCore *b : {button, mate}) {
            b->Toggle = true;
            b->Group = 1;
        }
        mate->ButtonOn = true;
        button->RunFunction(QStringLiteral("B"), QStringLiteral("BUTTONON"), {}, QStringLiteral("1"));
        EXPECT_TRUE(button->ButtonOn);
        EXPECT_TRUE(mate->ButtonOn);
        EXPECT_EQ(events, 0);
    }
}

// ---- Assign ----

namespace {

// Reads a saved element from the test data folder; the stem button_text leads to
// button_text_full.json. PN_BUTTON_TEST_DATA has to be a string literal, because it is joined to
// the slash at compile time. A file that cannot be opened gives an empty array.
QByteArray fullFile(const char *stem)
{
    QFile file(QStringLiteral(PN_BUTTON_TEST_DATA "/") + QLatin1String(stem) + QStringLiteral("_full.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Builds a button of the named class with the settings from its file, to serve as the source of a
// copy.
std::unique_ptr<TPnButtonCore> loaded(const char *className, const char *stem, TProjectDataObject *data)
{
    auto button = makeButton(className, data);
    // The file holds one object keyed by the class name, and LoadFromJSON is given the part under
    // that key.
    button->LoadFromJSON(pn::parseJson(fullFile(stem)).value().at(className));
    // Set after loading, so the source is locked whatever the file says and the copy of Lock can
    // be seen.
    button->Lock = true;
    return button;
}

} // namespace

// Assign copies a fixed list of properties. The first half compares the target with the source,
// the second half compares it with a newly made button, so a property that moves from one list to
// the other fails in one of the two.
TEST(ButtonAssign, CaptionButtonsCopyTheirListAndKeepTheRest)
{
    struct Kind {
        const char *className, *stem;
    } kinds[] = {{"TPnButtonObject", "button_text"}, {"TPnIconButtonObject", "button_icon"}};
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.className);
        TProjectDataObject data;
        auto sourceObject = loaded(k.className, k.stem, &data);
        auto targetObject = makeButton(k.className, &data);
        // Both kinds derive from TPnCaptionButton, so the shared properties can be checked through
        // that class in one loop.
        auto &s = static_cast<TPnCaptionButton &>(*sourceObject);
        auto &t = static_cast<TPnCaptionButton &>(*targetObject);
        // Set on the target before the copy and checked at the very end: Assign must leave the
        // current state of the target alone.
        t.ButtonOn = true;
        t.Assign(&s);

        // Copied.
        EXPECT_EQ(QRect(t.Left, t.Top, t.Width, t.Height), QRect(s.Left, s.Top, s.Width, s.Height));
        EXPECT_EQ(t.Right, s.Right);
        EXPECT_EQ(t.Bottom, s.Bottom);
        EXPECT_EQ(t.Align, s.Align);
        EXPECT_EQ(t.Group, s.Group);
        // Checked as true rather than against the source, so the test cannot pass with both sides
        // false. The same holds for Toggle further down, which relies on the file having it on.
        EXPECT_TRUE(t.Lock);
        EXPECT_EQ(t.Text, s.Text);
        EXPECT_EQ(t.TextOn, s.TextOn);
        EXPECT_EQ(QList<int>({t.MarginLeft, t.MarginRight, t.MarginTop, t.MarginBottom}),
                  QList<int>({s.MarginLeft, s.MarginRight, s.MarginTop, s.MarginBottom}));
        EXPECT_TRUE(t.Toggle);
        EXPECT_EQ(t.CommandKey, s.CommandKey);
        EXPECT_EQ(t.Fill.Color, s.Fill.Color);
        // QImage compares size and pixel content, so this holds for shared and for separate image
        // data.
        EXPECT_EQ(t.Fill.Bitmap.image(), s.Fill.Bitmap.image());
        EXPECT_EQ(t.Stroke.Dash, s.Stroke.Dash);
        EXPECT_EQ(t.FillOn.Color, s.FillOn.Color);
        EXPECT_EQ(t.StrokeOn.Bitmap.image(), s.StrokeOn.Bitmap.image());
        EXPECT_EQ(t.Font.Size, s.Font.Size);
        EXPECT_EQ(t.FontOn.Style, s.FontOn.Style);
        EXPECT_EQ(t.TextColor, s.TextColor);
        EXPECT_EQ(t.TextColorOn, s.TextColorOn);
        EXPECT_EQ(t.CornerRadius, s.CornerRadius);

        // Kept: a pasted button has the source's on key but a new button's
        // off key, actions, blink settings, alignments and system-menu flag.
        auto fresh = makeButton(k.className, &data);
        // Comparing with a new object instead of written-out defaults keeps these checks valid
        // when a default changes.
        auto &n = static_cast<TPnCaptionButton &>(*fresh);
        EXPECT_EQ(t.Name, n.Name);
        EXPECT_EQ(t.CommandKeyOff, n.CommandKeyOff);
        EXPECT_EQ(t.ActionsOn, n.ActionsOn);
        EXPECT_EQ(t.ActionsOff, n.ActionsOff);
        EXPECT_EQ(t.SystemMenu, n.SystemMenu);
        EXPECT_EQ(t.Enabled, n.Enabled);
        EXPECT_EQ(t.Visible, n.Visible);
        EXPECT_EQ(t.Blink, n.Blink);
        EXPECT_EQ(t.BlinkInterval, n.BlinkInterval);
        EXPECT_EQ(t.TextHorzAlign, n.TextHorzAlign);
        EXPECT_EQ(t.TextVertzAlign, n.TextVertzAlign);
        EXPECT_TRUE(t.ButtonOn);
    }

    // The icon images and sizes exist in the icon class alone, so they need a second pass outside
    // the loop with the concrete type.
    TProjectDataObject data;
    auto iconSource = loaded("TPnIconButtonObject", "button_icon", &data);
    auto iconTarget = makeButton("TPnIconButtonObject", &data);
    iconTarget->Assign(iconSource.get());
    auto &is = static_cast<TPnIconButtonObject &>(*iconSource);
    auto &it = static_cast<TPnIconButtonObject &>(*iconTarget);
    EXPECT_EQ(it.BitmapOn.image(), is.BitmapOn.image());
    EXPECT_EQ(it.BitmapOff.image(), is.BitmapOff.image());
    // Position and size are held against fixed numbers here, not against the source.
    EXPECT_EQ(QList<int>({it.IconPos, it.IconWidth, it.IconHeight}), QList<int>({0, 64, 64}));
}

// The same split into copied and kept properties for the image button, whose list is not that of
// the caption buttons.
TEST(ButtonAssign, ImageButtonCopiesItsList)
{
    TProjectDataObject data;
    auto sourceObject = loaded("TPnImageButtonObject", "button_image", &data);
    auto targetObject = makeButton("TPnImageButtonObject", &data);
    auto &s = static_cast<TPnImageButtonObject &>(*sourceObject);
    auto &t = static_cast<TPnImageButtonObject &>(*targetObject);
    t.Assign(&s);
    EXPECT_EQ(QRect(t.Left, t.Top, t.Width, t.Height), QRect(s.Left, s.Top, s.Width, s.Height));
    EXPECT_EQ(t.Right, s.Right);
    // Needs a source file with the toggle switched on; a copy that skipped Toggle would then show.
    EXPECT_TRUE(t.Toggle);
    EXPECT_EQ(t.Group, s.Group);
    EXPECT_TRUE(t.Lock);
    EXPECT_EQ(t.Align, s.Align);
    EXPECT_EQ(t.CommandKey, s.CommandKey);
    EXPECT_EQ(t.MarginBottom, s.MarginBottom);
    EXPECT_EQ(t.Fill.Gradient.Style, s.Fill.Gradient.Style);
    EXPECT_EQ(t.Stroke.Color, s.Stroke.Color);
    EXPECT_EQ(t.BitmapOn.image(), s.BitmapOn.image());
    EXPECT_EQ(t.BitmapOff.image(), s.BitmapOff.image());

    TPnImageButtonObject fresh(&data);
    EXPECT_EQ(t.Name, fresh.Name);
    EXPECT_EQ(t.CommandKeyOff, fresh.CommandKeyOff);
    EXPECT_EQ(t.ActionsOn, fresh.ActionsOn);
    EXPECT_EQ(t.SystemMenu, fresh.SystemMenu);
    EXPECT_EQ(t.Enabled, fresh.Enabled);
    EXPECT_EQ(t.Visible, fresh.Visible);
    EXPECT_EQ(t.Blink, fresh.Blink);
    EXPECT_EQ(t.BlinkInterval, fresh.BlinkInterval);
    // The corner radius stays the target's own here, while the caption buttons do copy it.
    EXPECT_EQ(t.CornerRadius, fresh.CornerRadius);
    EXPECT_EQ(t.Stretch, fresh.Stretch);
}

// Runs the six ordered pairs of different kinds. Text and icon buttons share a base class, yet
// Assign still refuses one for the other.
TEST(ButtonAssign, AnotherKindIsIgnored)
{
    for (const char *target : buttontest::kButtonKinds) {
        for (const char *source : buttontest::kButtonKinds) {
            if (QLatin1String(target) == QLatin1String(source))
                continue;
            SCOPED_TRACE(testing::Message() << source << " into " << target);
            TProjectDataObject data;
            auto t = makeButton(target, &data);
            auto s = makeButton(source, &data);
            // Gives the source bounds and a toggle flag of its own, so that anything copied by
            // mistake would show in the saved bytes of the target.
            s->SetBounds(5, 6, 7, 8);
            s->Toggle = true;
            const QByteArray before = saveElement(*t);
            t->Assign(s.get());
            // A null source is accepted and leaves the target as it was.
            t->Assign(nullptr);
            EXPECT_EQ(saveElement(*t), before);
        }
    }
}
