#pragma once
// What the three button kinds share: the on/off state machine, the press
// cycle that fires the project's button event at release, radio groups among
// the visible, enabled siblings of the same class, the blink rule and the
// clock it reads, and the run-time words common to all of them.
//
// TPnCaptionButton adds the caption and the two looks (off and on font,
// fill, frame and caption colour) that the text and icon buttons share. The
// image button has no caption and derives from TPnButtonCore alone.
// UI thread only.
#include "designer/model/PnCustomObject.h"

#include <chrono>
#include <functional>
#include <optional>

namespace pn {

// Milliseconds of a monotonic clock since an arbitrary origin.
using ButtonTime = std::chrono::milliseconds;
using ButtonClock = std::function<ButtonTime()>;

// Installs the clock every button reads for its blink phase; null restores
// the steady clock. Returns the clock that was installed before.
ButtonClock setButtonClock(ButtonClock clock);
ButtonTime buttonClockNow();

} // namespace pn

class TPnButtonCore : public TPnCustomObject {
public:
    // Never: the blink time lies infinitely far back, so the first paint of
    // a blinking toggle that is on changes the phase at once.
    enum class BlinkStart { Now, Never };

    TPnButtonCore(TProjectDataObject *projectData, BlinkStart start, int blinkInterval);

    // Design mode refuses every change. A toggle releases its radio group
    // (Group > 0) whenever it is off when asked.
    void SetButtonState(bool down) override;
    void MouseDown(int x, int y) override;
    void MouseMove(int x, int y) override;
    // Fires (Name, key, actions, on) of the state the button is in now, then
    // lets the button go (SetButtonState(false)).
    void MouseUp() override;
    // Switches off the siblings of exactly this class name that are visible,
    // enabled and in `group`, the caller included. Nothing at the top level.
    void ReleaseGroup(int group) override;

    bool Toggle = false;
    bool ButtonOn = false;
    bool BlinkPhase = false; // true shows the on look
    bool Blink = false;
    int BlinkInterval;
    std::optional<pn::ButtonTime> LastBlink; // none: never changed

protected:
    // The look and blink rule of one paint: true for the on look. A blinking
    // toggle that is on changes its phase when more than BlinkInterval ms have
    // passed since the last change.
    bool ChooseOnLook();

    // The words BUTTONON and BLINK (upper-case `word`). True when the word is
    // one of them, whether its value converted or not.
    bool RunStateWord(const QString &word, const QString &value);
    // FILL.COLOR/KIND, FONT.SIZE/STYLE, STROKE.COLOR/KIND/THICKNESS, with
    // upper-case sub-property words; other sub-properties do nothing.
    static void RunFillWord(PnFill &fill, const QString &sub, const QString &value);
    static void RunStrokeWord(PnStroke &stroke, const QString &sub, const QString &value);
    static void RunFontWord(PnFont &font, const QString &sub, const QString &value);

    // Reads a key every button file has: the base keys, "group",
    // "commandkey", "commandkey_off", "system_menu", "actions_on",
    // "actions_off", "blink_on", "blink_interval", "toggle_type". False for
    // any other key.
    bool LoadButtonKey(const std::string &key, const pn::Json &value);

    // The fill, then the frame, of `rect` with the same rounded corners.
    static void DrawBody(QPainter &canvas, const QRectF &rect, const PnFill &fill, const PnStroke &stroke,
                         int cornerRadius);

    // The message every button shows when its painting fails.
    static void ShowPaintError();
};

class TPnCaptionButton : public TPnButtonCore {
public:
    explicit TPnCaptionButton(TProjectDataObject *projectData);

    void RunFunction(const QString &objectName, const QString &property, const QString &subProperty,
                     const QString &value) override;

    PnFont Font;
    TPnTextAlign TextHorzAlign = TPnTextAlign::Center;
    TPnTextAlign TextVertzAlign = TPnTextAlign::Center;
    QString Text = QStringLiteral("Button");
    pn::Argb TextColor = 0xFFFFFF00;
    PnFill Fill;
    PnStroke Stroke;
    int CornerRadius = 0;
    PnStroke StrokeOn;
    PnFill FillOn;
    pn::Argb TextColorOn = 0xFFFDFCCF;
    QString TextOn; // takes Text at the first paint of the on look
    PnFont FontOn;

protected:
    // Steps shared by the text and icon buttons' Draw after ApplyActions:
    // the look, the rounded body, the design frame, and the copy of Text into
    // an empty TextOn when the on look shows. True for the on look.
    bool DrawLook(QPainter &canvas, const QRectF &rect, bool designFrame);
    // TextOn while the button is on, Text otherwise, in the look's font and
    // colour, on one line.
    void DrawCaption(QPainter &canvas, const QRectF &area, bool onLook) const;

    // Keys "name" .. "blink_interval", in file order.
    void WriteHeadKeys(pn::Json &body) const;
    // Keys "toggle_type" .. "font_on", in file order.
    void WriteTailKeys(pn::Json &body) const;
    // Reads one of the keys above; false when `key` is not one of them.
    bool ReadCaptionKey(const std::string &key, const pn::Json &value);

    // The settings the text and icon buttons both copy in Assign.
    void AssignCaption(const TPnCaptionButton &source);

private:
    void RunLookWord(const QString &word, const QString &sub, const QString &value);
};
