/*
 * Takes a button from press to release and decides which of its two looks a paint shows. Mouse
 * calls go through SetButtonState, which applies the toggle and radio rules, and MouseUp reports
 * the state before letting go. At paint time ChooseOnLook combines ButtonOn with the blink clock;
 * DrawLook picks fill and frame from its answer and returns it, so that DrawCaption can follow
 * with the matching font and colour. Run-time words and JSON keys are tried against the shared set
 * first, then against the caption set.
 */
#include "designer/widgets/PnButtonCore.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnKindSupport.h"
#include "designer/model/PnNotifier.h"

#include <limits>

namespace {

// A local static is built at first use, so the clock can be installed or read during start-up in
// any order. It begins empty, which buttonClockNow takes as the steady clock.
pn::ButtonClock &installedClock()
{
    static pn::ButtonClock clock;
    return clock;
}

// Whole milliseconds between two clock readings, either way round. 64-bit
// readings far apart would overflow a plain difference; such a gap counts as
// the longest.
qint64 millisecondsApart(pn::ButtonTime a, pn::ButtonTime b)
{
    qint64 d = 0;
    // Readings of 1000 and 1600 give 600 in either order. The minimum value is singled out because
    // its negation does not fit in 64 bits.
    if (__builtin_sub_overflow(a.count(), b.count(), &d) || d == std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::max();
    return d < 0 ? -d : d;
}

} // namespace

namespace pn {

ButtonClock setButtonClock(ButtonClock clock)
{
    // Moved out before the new clock goes in, so a caller can hand the result back later to
    // restore it.
    ButtonClock previous = std::move(installedClock());
    installedClock() = std::move(clock);
    return previous;
}

ButtonTime buttonClockNow()
{
    if (const ButtonClock &clock = installedClock())
        return clock();
    return std::chrono::duration_cast<ButtonTime>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace pn

// ---- TPnButtonCore ----

TPnButtonCore::TPnButtonCore(TProjectDataObject *projectData, BlinkStart start, int blinkInterval)
    : TPnCustomObject(projectData), BlinkInterval(blinkInterval)
{
    if (start == BlinkStart::Now)
        LastBlink = pn::buttonClockNow();
}

void TPnButtonCore::SetButtonState(bool down)
{
    if (DesignMode)
        return;
    // Without Toggle the button is on just while it is held, and its group is left alone.
    if (!Toggle) {
        ButtonOn = down;
        return;
    }
    // A toggle changes on the press. First click: the press turns it on, and the release finds it
    // on with down false and returns. Second click: the press turns it off, and the release finds
    // it off and leaves it so.
    if (ButtonOn) {
        if (down)
            ButtonOn = false;
        return;
    }
    // Has to precede the assignment below: ReleaseGroup also clears the caller, so the reverse
    // order would switch this button straight off again.
    if (Group > 0)
        ReleaseGroup(Group);
    if (down)
        ButtonOn = true;
}

void TPnButtonCore::MouseDown(int, int)
{
    SetButtonState(true);
}

void TPnButtonCore::MouseMove(int, int) {}

void TPnButtonCore::MouseUp()
{
    // Read before SetButtonState(false), which would make a push button report off. Holding it in
    // a local also keeps key, actions and flag on the same state if the handler alters ButtonOn.
    const bool on = ButtonOn;
    if (ProjectData) {
        // Copies: the handler may change this button's fields.
        const QString name = Name;
        const QString key = on ? CommandKey : CommandKeyOff;
        const QString actions = on ? ActionsOn : ActionsOff;
        ProjectData->FireButtonEvent(name, key, actions, on);
    }
    SetButtonState(false);
}

void TPnButtonCore::ReleaseGroup(int group)
{
    if (!Parent)
        return;
    const QString kind = ClassName();
    for (auto &child : Parent->Children) {
        if (child->ClassName() != kind || !child->Visible || !child->Enabled || child->Group != group)
            continue;
        // Children are held as base objects, hence the cast. The flag is cleared directly, so a
        // mate switched off this way fires no button event.
        if (auto *mate = dynamic_cast<TPnButtonCore *>(child.get()))
            mate->ButtonOn = false;
    }
}

bool TPnButtonCore::ChooseOnLook()
{
    if (!ButtonOn)
        return false;
    // Only a toggle can blink; a push button that is held shows the on look steadily.
    if (!(Toggle && Blink))
        return true;
    const pn::ButtonTime now = pn::buttonClockNow();
    // The comparison is strict: with an interval of 500 and a last change at 1000, a paint at 1500
    // keeps the phase and one at 1501 flips it.
    if (!LastBlink || millisecondsApart(now, *LastBlink) > BlinkInterval) {
        // Counts from this paint, not from when the change fell due, so a gap of many intervals
        // flips the phase once. Without paints the phase stands still.
        LastBlink = now;
        BlinkPhase = !BlinkPhase;
    }
    return BlinkPhase;
}

bool TPnButtonCore::RunStateWord(const QString &word, const QString &value)
{
    if (word == QLatin1String("BUTTONON")) {
        // Writes the flag without SetButtonState, so neither the toggle rule nor the group release
        // runs for this word.
        pn::wordToBool(value, ButtonOn);
        return true;
    }
    if (word == QLatin1String("BLINK")) {
        pn::wordToBool(value, Blink);
        return true;
    }
    return false;
}

void TPnButtonCore::RunFillWord(PnFill &fill, const QString &sub, const QString &value)
{
    if (pn::applyFillWord(sub, value, fill) == pn::LookWord::Failed)
        PnShowMessage(pn::kPropertyValueError);
}

void TPnButtonCore::RunStrokeWord(PnStroke &stroke, const QString &sub, const QString &value)
{
    if (pn::applyStrokeWord(sub, value, stroke) == pn::LookWord::Failed)
        PnShowMessage(pn::kPropertyValueError);
}

void TPnButtonCore::RunFontWord(PnFont &font, const QString &sub, const QString &value)
{
    if (sub == QLatin1String("SIZE"))
        pn::wordToWholeFloat(value, font.Size);
    else if (sub == QLatin1String("STYLE"))
        font.Style = StringToFontStyle(value);
}

bool TPnButtonCore::LoadButtonKey(const std::string &k, const pn::Json &v)
{
    // Base keys are taken first; false at the end tells the caller that the key is still
    // unclaimed.
    if (LoadBaseKey(k, v))
        return true;
    if (k == "group") Group = pn::jsonInt32(v);
    else if (k == "commandkey") CommandKey = pn::jsonString(v);
    else if (k == "commandkey_off") CommandKeyOff = pn::jsonString(v);
    else if (k == "system_menu") SystemMenu = pn::jsonBool(v);
    else if (k == "actions_on") ActionsOn = pn::jsonString(v);
    else if (k == "actions_off") ActionsOff = pn::jsonString(v);
    else if (k == "blink_on") Blink = pn::jsonBool(v);
    else if (k == "blink_interval") BlinkInterval = pn::jsonInt32(v);
    else if (k == "toggle_type") Toggle = pn::jsonBool(v);
    else return false;
    return true;
}

void TPnButtonCore::DrawBody(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke,
                             int cornerRadius)
{
    // The painter may still carry the opacity of whatever was drawn before.
    canvas.setOpacity(1);
    // With no pen the first pass paints the inside alone; with no brush the second adds the frame
    // on top and leaves the fill as it is.
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(pn::makeBrush(fill, rect));
    canvas.drawRoundedRect(rect, cornerRadius, cornerRadius);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(pn::makePen(stroke, rect));
    canvas.drawRoundedRect(rect, cornerRadius, cornerRadius);
}

void TPnButtonCore::ShowPaintError()
{
    PnShowMessage(QStringLiteral("Painting Button -> Error "));
}

// ---- TPnCaptionButton ----

TPnCaptionButton::TPnCaptionButton(TProjectDataObject *projectData)
    : TPnButtonCore(projectData, BlinkStart::Now, 500)
{
    Font.Size = 16;
    // Copied after the size is set, so both looks start at 16. From here on the two fonts are
    // independent.
    FontOn = Font;
}

void TPnCaptionButton::RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                                   const QString &value)
{
    if (objectName == Name) {
        const QString word = property.toUpper();
        // A state word stops here even when its value did not convert; other words go on to the
        // look.
        if (!RunStateWord(word, value))
            RunLookWord(word, subProperty.toUpper(), value);
    }
    TPnCustomObject::RunFunction(objectName, property, subProperty, value);
}

void TPnCaptionButton::RunLookWord(const QString &word, const QString &sub, const QString &value)
{
    if (word == QLatin1String("TEXTCOLOR"))
        pn::wordToColor(value, TextColor);
    else if (word == QLatin1String("TEXTCOLORON"))
        pn::wordToColor(value, TextColorOn);
    else if (word == QLatin1String("TEXT"))
        Text = value;
    else if (word == QLatin1String("TEXTON"))
        TextOn = value;
    else if (word == QLatin1String("FONT"))
        RunFontWord(Font, sub, value);
    else if (word == QLatin1String("FONTON"))
        RunFontWord(FontOn, sub, value);
    else if (word == QLatin1String("FILL"))
        RunFillWord(Fill, sub, value);
    else if (word == QLatin1String("FILLON"))
        RunFillWord(FillOn, sub, value);
    else if (word == QLatin1String("STROKE"))
        RunStrokeWord(Stroke, sub, value);
    else if (word == QLatin1String("STROKEON"))
        RunStrokeWord(StrokeOn, sub, value);
}

bool TPnCaptionButton::DrawLook(QPainter &canvas, const QRectF &rect, bool designFrame)
{
    // Asked once per paint, since each call reads the clock and may change the phase. The result
    // is returned so that the caption can use the same look as the body.
    const bool on = ChooseOnLook();
    DrawBody(canvas, rect, on ? FillOn : Fill, on ? StrokeOn : Stroke, CornerRadius);
    if (designFrame && DesignMode)
        DrawDesignFrame(canvas, TPnDash::Dot);
    // Done before the caller draws the caption, which reads TextOn while the button is on. Once
    // filled, TextOn no longer follows changes to Text, and WriteHeadKeys saves it like a text set
    // by hand.
    if (on && TextOn.isEmpty())
        TextOn = Text;
    return on;
}

void TPnCaptionButton::DrawCaption(QPainter &canvas, const QRectF &area, bool onLook) const
{
    canvas.setOpacity(1);
    canvas.setFont(pn::makeFont(onLook ? FontOn : Font));
    canvas.setPen(QColor::fromRgba(onLook ? TextColorOn : TextColor));
    // Wording follows ButtonOn while font and colour follow the look, so in the off phase of a
    // blink TextOn appears in Font and TextColor. TextDontClip lets a long caption run past the
    // area.
    canvas.drawText(area, pn::textAlignFlags(TextHorzAlign, TextVertzAlign) | Qt::TextSingleLine | Qt::TextDontClip,
                    ButtonOn ? TextOn : Text);
}

void TPnCaptionButton::WriteHeadKeys(pn::Json &b) const
{
    SaveSizeKeys(b);
    b["corner_radius"] = CornerRadius;
    b["group"] = Group;
    b["text"] = pn::toJson(Text);
    b["textcolor"] = pn::colorJson(TextColor);
    b["texthorzalign"] = pn::toJson(TextAlignToString(TextHorzAlign));
    b["textvertalign"] = pn::toJson(TextAlignToString(TextVertzAlign));
    b["text_on"] = pn::toJson(TextOn);
    b["textcolor_on"] = pn::colorJson(TextColorOn);
    b["commandkey"] = pn::toJson(CommandKey);
    b["commandkey_off"] = pn::toJson(CommandKeyOff);
    b["system_menu"] = SystemMenu;
    b["actions_on"] = pn::toJson(ActionsOn);
    b["actions_off"] = pn::toJson(ActionsOff);
    b["enabled"] = Enabled;
    b["visible"] = Visible;
    b["blink_on"] = Blink;
    b["blink_interval"] = BlinkInterval;
}

void TPnCaptionButton::WriteTailKeys(pn::Json &b) const
{
    // Goes into the same body after WriteHeadKeys, which keeps the file order; a derived button
    // can put its own keys between the two calls.
    b["toggle_type"] = Toggle;
    SaveMarginKeys(b);
    b["align"] = Align;
    b["fill"] = pn::fillToJson(Fill);
    b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::ThicknessDash);
    b["font"] = pn::fontToJson(Font);
    b["fill_on"] = pn::fillToJson(FillOn);
    b["stroke_on"] = pn::strokeToJson(StrokeOn, pn::StrokeKeys::ThicknessDash);
    b["font_on"] = pn::fontToJson(FontOn);
}

bool TPnCaptionButton::ReadCaptionKey(const std::string &k, const pn::Json &v)
{
    // The shared button keys come first, so the chain below sees only what they leave. False lets
    // a derived button try the key itself.
    if (LoadButtonKey(k, v))
        return true;
    if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
    else if (k == "text") Text = pn::jsonString(v);
    else if (k == "textcolor") TextColor = pn::jsonColor(v);
    else if (k == "texthorzalign") TextHorzAlign = StringToTextAlign(pn::jsonString(v));
    else if (k == "textvertalign") TextVertzAlign = StringToTextAlign(pn::jsonString(v));
    else if (k == "text_on") TextOn = pn::jsonString(v);
    else if (k == "textcolor_on") TextColorOn = pn::jsonColor(v);
    else if (k == "fill") pn::fillFromJson(v, Fill);
    else if (k == "stroke") pn::strokeFromJson(v, Stroke);
    else if (k == "font") pn::fontFromJson(v, Font);
    else if (k == "fill_on") pn::fillFromJson(v, FillOn);
    else if (k == "stroke_on") pn::strokeFromJson(v, StrokeOn);
    else if (k == "font_on") pn::fontFromJson(v, FontOn);
    else return false;
    return true;
}

void TPnCaptionButton::AssignCaption(const TPnCaptionButton &s)
{
    // ButtonOn, BlinkPhase and LastBlink are not copied below, so the target keeps its own on/off
    // state and blink timing.
    AssignPlacement(s, asAlign | asGroupLock);
    Text = s.Text;
    TextOn = s.TextOn;
    Toggle = s.Toggle;
    CommandKey = s.CommandKey;
    Fill = s.Fill;
    Stroke = s.Stroke;
    FillOn = s.FillOn;
    StrokeOn = s.StrokeOn;
    FontOn = s.FontOn;
    Font = s.Font;
    TextColorOn = s.TextColorOn;
    TextColor = s.TextColor;
    CornerRadius = s.CornerRadius;
}
