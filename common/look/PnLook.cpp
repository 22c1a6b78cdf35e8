/*
 * Turns a scheme of colours into a Qt palette and installs it for the whole application, together
 * with a Fusion-based style that draws its own outlines over the base style's. The
 * application-wide call and the per-widget call build their palettes the same way, so both get the
 * same derived shades. The style stores just the field outline colour and takes its other colours
 * from the palette in each style option, so it follows widgets whose palette was replaced.
 * Separate helpers recolour a single area and fit window sizes to the screen.
 */
#include "common/look/PnLook.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace pn::look {

namespace {

// Window managers put a title bar and borders around a window; its client
// area must leave room for them.
constexpr QSize kFrameAllowance(16, 48);

// Fusion, with check box and radio button frames in the text colour (its
// own frames derive from the window colour and vanish on a dark one).
class PnStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style, so the Fusion object handed in needs no other
    // owner.
    PnStyle(QStyle *base, const QColor &fieldFrame) : QProxyStyle(base), m_fieldFrame(fieldFrame) {}

    // Disabled texts plain, in the palette's disabled colour: an etched
    // shadow blurs them on a dark background.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_EtchDisabledText || hint == SH_DitherDisabledText)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // The base style goes first, so that the frames below land on top of its outlines instead
        // of under them.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_FrameLineEdit)
            drawFieldFrame(option, painter, 2.0);
        else if (element == PE_Frame)
            drawFieldFrame(option, painter, 0.0);
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor frame = option->palette.color(QPalette::Text);
        // Sets the opacity of the text colour: 0.75 when enabled, 0.4 when disabled, so a disabled
        // box looks fainter.
        frame.setAlphaF(option->state & State_Enabled ? 0.75 : 0.4);
        painter->setPen(QPen(frame, 1.0));
        painter->setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path, so the half-pixel inset puts the stroke on
        // whole pixels: a 16 by 16 rect at 0,0 gives a path from 0.5 to 15.5, which fills pixels 0
        // and 15 without blur.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorCheckBox)
            painter->drawRoundedRect(box, 1.5, 1.5);
        else
            painter->drawEllipse(box);
        painter->restore();
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // Drawn over the finished control, with the same corner radius as an edit field's outline.
        if (control == CC_ComboBox)
            drawFieldFrame(option, painter, 2.0);
    }

private:
    // Over the style's own outline; the focused field's in the text colour.
    void drawFieldFrame(const QStyleOption *option, QPainter *painter, qreal radius) const
    {
        // A default-constructed QColor is invalid; then the focus outline is left to the base
        // style as well.
        if (!m_fieldFrame.isValid())
            return;
        QColor frame = (option->state & State_HasFocus) ? option->palette.color(QPalette::Text) : m_fieldFrame;
        if (!(option->state & State_Enabled))
            frame.setAlphaF(0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(frame, 1.0));
        painter->setBrush(Qt::NoBrush);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (radius > 0)
            painter->drawRoundedRect(box, radius, radius);
        else
            painter->drawRect(box);
        painter->restore();
    }

    // Fixed when the style is made; another outline colour needs a new style object.
    QColor m_fieldFrame;
};

} // namespace

QPalette makePalette(const Scheme &s)
{
    QPalette p;
    // Lightness runs from 0 to 255, so a window of #202020 (32) counts as dark. This one test
    // picks the direction of the derived shades below.
    const bool dark = s.window.lightness() < 128;
    // Qt's factors are percentages: lighter(150) multiplies the brightness by 1.5 and darker(130)
    // divides it by 1.3, so a button brightness of 60 gives a light shade of 90 and a mid shade of
    // 46.
    const QColor light = dark ? s.button.lighter(150) : QColor(Qt::white);
    const QColor mid = dark ? s.button.darker(130) : s.button.darker(140);
    const QColor shadow = dark ? QColor(0x0A, 0x0C, 0x0D) : s.button.darker(200);
    // Inactive gets the same colours as Active, so a window keeps its look when it loses the
    // focus; only the roles that test the disabled flag differ between groups.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, s.window);
        p.setColor(g, QPalette::WindowText, disabled ? s.disabledText : s.windowText);
        p.setColor(g, QPalette::Base, s.base);
        p.setColor(g, QPalette::AlternateBase, dark ? s.base.lighter(115) : s.base.darker(104));
        p.setColor(g, QPalette::Text, disabled ? s.disabledText : s.text);
        p.setColor(g, QPalette::Button, s.button);
        p.setColor(g, QPalette::ButtonText, disabled ? s.disabledText : s.buttonText);
        p.setColor(g, QPalette::BrightText, dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB0, 0x00, 0x20));
        p.setColor(g, QPalette::Highlight, disabled ? mid : s.highlight);
        p.setColor(g, QPalette::HighlightedText, disabled ? s.disabledText : s.highlightedText);
        p.setColor(g, QPalette::ToolTipBase, s.base);
        p.setColor(g, QPalette::ToolTipText, s.text);
        p.setColor(g, QPalette::PlaceholderText, s.disabledText);
        p.setColor(g, QPalette::Link, dark ? QColor(0x7F, 0xC4, 0xFF) : QColor(0x0B, 0x4F, 0x8A));
        p.setColor(g, QPalette::LinkVisited, dark ? QColor(0xC7, 0x9B, 0xFF) : QColor(0x5B, 0x2A, 0x86));
        p.setColor(g, QPalette::Light, light);
        p.setColor(g, QPalette::Midlight, dark ? s.button.lighter(120) : s.button.lighter(110));
        p.setColor(g, QPalette::Mid, mid);
        p.setColor(g, QPalette::Dark, dark ? s.button.darker(160) : s.button.darker(170));
        p.setColor(g, QPalette::Shadow, shadow);
    }
    return p;
}

// QApplication takes ownership of the style. If Fusion can't be created, the palette is still
// applied to the style in use.
void applyApplicationLook(const Scheme &scheme)
{
    // Fusion draws every control from the palette alone, so the same colours
    // hold on every desktop and on the offscreen platform.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new PnStyle(fusion, scheme.fieldFrame));
    QApplication::setPalette(makePalette(scheme));
}

// Starts from the area's present palette, so other roles keep their colours. Disabled captions get
// the new background but keep their own disabled text colour.
void paintArea(QWidget *area, const QColor &background, const QColor &text)
{
    QPalette p = area->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, background);
        p.setColor(g, QPalette::WindowText, text);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    area->setPalette(p);
    // Qt doesn't paint a plain child widget's background by itself; without this the new Window
    // colour wouldn't show.
    area->setAutoFillBackground(true);
}

// Replaces the palette only; the style, and with it the field outline colour, stays the
// application's.
void applyScheme(QWidget *widget, const Scheme &scheme)
{
    widget->setPalette(makePalette(scheme));
}

QSize usableScreenSize(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // With 1920 by 1040 available the result is 1904 by 992. The lower bound of 200 by 150 keeps
    // the result positive on a tiny screen.
    return (screen->availableGeometry().size() - kFrameAllowance).expandedTo(QSize(200, 150));
}

void resizeToFit(QWidget *window, QSize designed)
{
    // Without a screen the size is invalid and the designed size is used as it is. Otherwise each
    // dimension is limited on its own: 1200 by 1100 within 1904 by 992 becomes 1200 by 992.
    const QSize usable = usableScreenSize(window);
    window->resize(usable.isValid() ? designed.boundedTo(usable) : designed);
}

} // namespace pn::look
