/*
 * Shows a project's settings in a modal dialog and writes them back to its container. Execute
 * fills the controls and runs the dialog; btn_okClick reads the text fields, check boxes and
 * colour back and closes it. Pictures take another path: a chosen background or icon goes into the
 * container at once. The background colour is held in m_bgColor, which setBgColorFill keeps in
 * step with the coloured button.
 */
#include "designer/workbench/ProjectSettingsWin.h"
#include "common/LogFile.h"
#include "common/NumberText.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/workbench/DataStyle.h"
#include "designer/workbench/MainDataModule.h"
#include "designer/workbench/MainWin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSizeError = QStringLiteral("Size Error");

// A panel side as typed: a whole number the canvas can hold. Anything else
// would give the project a size no canvas or device can show.
std::optional<int> panelSide(const QString &text)
{
    // Blanks around the number are dropped and prefixed hexadecimal is accepted, so " 320 " gives
    // 320.
    const std::optional<int> value = pn::parseInt32(pn::trimBlanks(text), pn::HexPrefix::Accepted);
    // Both limits are themselves allowed. The test for a failed parse comes first, as the value
    // can't be read without one.
    if (!value || *value < kCanvasMinSize || *value > kCanvasMaxSize)
        return std::nullopt;
    return value;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}

} // namespace

// Creates the controls, lays them out and connects them, all without a project; the values arrive
// in Execute. Every control has the dialog as parent, so Qt frees it with the dialog.
TProjectSettingsForm::TProjectSettingsForm(TMainModule &module, QWidget *owner)
    : QDialog(owner), m_module(module)
{
    setObjectName(QStringLiteral("ProjectSettingsForm"));
    setWindowTitle(QStringLiteral("Project Settings"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(683, 576);
    // Light grey with dark text; the dialog's own palette, so the colour and
    // file dialogs it opens keep the program's.
    pn::look::applyScheme(this, pn::designerlook::lightScheme());
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    outer->addLayout(grid, 1);

    auto edit = [this](const QString &name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };
    auto button = [this](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a text
        // field would then press one of them.
        b->setAutoDefault(false);
        return b;
    };

    e_name = edit(QStringLiteral("e_name"));
    e_vp_width = edit(QStringLiteral("e_vp_width"));
    e_vp_height = edit(QStringLiteral("e_vp_height"));
    e_author = edit(QStringLiteral("e_author"));
    e_version = edit(QStringLiteral("e_version"));
    cb_scale = new QCheckBox(QStringLiteral("Scale to new size"), this);
    cb_scale->setObjectName(QStringLiteral("cb_scale"));
    cb_sensor = new QCheckBox(QStringLiteral("Sensor Data"), this);
    cb_sensor->setObjectName(QStringLiteral("cb_sensor"));
    men_description = new QPlainTextEdit(this);
    men_description->setObjectName(QStringLiteral("men_description"));
    btn_bg_image = button(QStringLiteral("btn_bg_image"), QStringLiteral("Add Background Image"));
    btn_clear_bg = button(QStringLiteral("btn_clear_bg"), QStringLiteral("Clear Background"));
    // A button without text serves as the colour swatch. Its object name is also the selector in
    // the style sheet of setBgColorFill, so the two must change together.
    rect_BgColor = button(QStringLiteral("rect_BgColor"), QString());
    rect_BgColor->setFixedSize(120, 30);
    img_icon = new QLabel(this);
    img_icon->setObjectName(QStringLiteral("img_icon"));
    img_icon->setFixedSize(96, 96);
    img_icon->setAlignment(Qt::AlignCenter);
    btn_icon = button(QStringLiteral("btn_icon"), QStringLiteral("Add"));
    btn_ok = button(QStringLiteral("btn_ok"), QStringLiteral("Ok"));
    btn_cancel = button(QStringLiteral("btn_cancel"), QStringLiteral("Cancel"));

    // The counter moves on with the last widget of each grid row; widgets added with a plain row
    // share the line. Where four numbers follow a widget, the last two are spans: 1, 3 covers one
    // row and columns 1 to 3.
    int row = 0;
    grid->addWidget(caption(QStringLiteral("UI Name:"), this), row, 0);
    grid->addWidget(e_name, row++, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("Width:"), this), row, 0);
    grid->addWidget(e_vp_width, row, 1);
    grid->addWidget(caption(QStringLiteral("Height:"), this), row, 2);
    grid->addWidget(e_vp_height, row++, 3);
    grid->addWidget(cb_scale, row++, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("Author:"), this), row, 0);
    grid->addWidget(e_author, row, 1);
    grid->addWidget(caption(QStringLiteral("Version"), this), row, 2);
    grid->addWidget(e_version, row++, 3);
    grid->addWidget(caption(QStringLiteral("Description:"), this), row, 0, Qt::AlignTop);
    grid->addWidget(men_description, row++, 1, 1, 3);
    grid->addWidget(cb_sensor, row++, 1, 1, 3);
    grid->addWidget(btn_bg_image, row, 1);
    grid->addWidget(btn_clear_bg, row++, 3);
    grid->addWidget(caption(QStringLiteral("Background Color:"), this), row, 0);
    grid->addWidget(rect_BgColor, row++, 1);
    grid->addWidget(caption(QStringLiteral("UI Icon 96x96:"), this), row, 0, Qt::AlignTop);
    grid->addWidget(img_icon, row, 1);
    grid->addWidget(btn_icon, row++, 2, Qt::AlignBottom);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btn_ok);
    bottom->addStretch(1);
    bottom->addWidget(btn_cancel);
    outer->addLayout(bottom);

    connect(btn_ok, &QPushButton::clicked, this, &TProjectSettingsForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &TProjectSettingsForm::btn_cancelClick);
    connect(btn_bg_image, &QPushButton::clicked, this, &TProjectSettingsForm::btn_bg_imageClick);
    connect(btn_clear_bg, &QPushButton::clicked, this, &TProjectSettingsForm::btn_clear_bgClick);
    connect(btn_icon, &QPushButton::clicked, this, &TProjectSettingsForm::btn_iconClick);
    connect(rect_BgColor, &QPushButton::clicked, this, &TProjectSettingsForm::rect_BgColorClick);
}

// The container is borrowed, not owned, and must outlive the dialog's run, since the button
// handlers write to it. A null container returns false without showing anything.
bool TProjectSettingsForm::Execute(TPnProjectContainer *container)
{
    m_container = container;
    if (!m_container)
        return false;
    e_name->setText(m_container->Name);
    e_vp_width->setText(QString::number(m_container->Width));
    e_vp_height->setText(QString::number(m_container->Height));
    // Scaling is a choice for one run, so a tick left from an earlier one must not resize the
    // objects again.
    cb_scale->setChecked(false);
    // Also sets m_bgColor, so Ok writes the same colour back if the user never picks another.
    setBgColorFill(m_container->BgColor);
    e_version->setText(m_container->Version);
    e_author->setText(m_container->Author);
    // The text box gets plain line feeds; btn_okClick joins the lines with CR LF again for
    // storage.
    men_description->setPlainText(pn::splitLines(m_container->Description).join(QLatin1Char('\n')));
    cb_sensor->setChecked(m_container->SensorOutput);
    showIcon();
    return m_module.Dialogs().Execute(*this);
}

void TProjectSettingsForm::btn_okClick()
{
    if (!m_container)
        return;
    m_container->Name = e_name->text();
    // Both sides are checked before either is used, so a bad height never
    // leaves the project with only its width changed.
    const std::optional<int> width = panelSide(e_vp_width->text());
    const std::optional<int> height = panelSide(e_vp_height->text());
    if (!width || !height) {
        // Returning without accept leaves the dialog open, so the user can correct the numbers.
        m_module.Dialogs().ShowMessage(this, kSizeError);
        return;
    }
    // Runs while Width and Height still hold the old size, which the next two lines overwrite. The
    // height is passed first; both arguments are integers, so a swap would go unnoticed by the
    // compiler.
    if (cb_scale->isChecked())
        m_container->ScaleToSize(*height, *width);
    m_container->Width = *width;
    m_container->Height = *height;
    m_container->Version = e_version->text();
    m_container->Author = e_author->text();
    m_container->Description = pn::joinCrlf(pn::splitLines(men_description->toPlainText()));
    m_container->BgColor = m_bgColor;
    m_container->SensorOutput = cb_sensor->isChecked();
    accept();
}

void TProjectSettingsForm::btn_cancelClick()
{
    reject();
}

// Gives a null image both when the user cancels and when loading fails; a failure has been logged
// and shown by then, so callers just test for null and keep what they had.
QImage TProjectSettingsForm::choosePicture()
{
    TPnFileDialogSpec spec;
    spec.Title = QStringLiteral("Image");
    spec.Filter = QStringLiteral("PNG|*.png|JPG|*.jpg|All|*.*");
    const QString path = m_module.Dialogs().OpenFileName(this, spec);
    if (path.isEmpty())
        return {};
    QImage image;
    const auto bytes = pn::readFileBytes(path);
    // The format is recognised from the bytes, not from the file name, so a JPG named .png still
    // loads. The bytes are touched only after the read is known to have worked.
    if (!bytes || !image.loadFromData(bytes.value())) {
        const QString message = QStringLiteral("Can't load picture: ") + path;
        PnLog().Error(QStringLiteral("[Project Settings] ") + message);
        m_module.Dialogs().ShowMessage(this, message);
        return {};
    }
    // Whatever pixel format the file used, callers receive 32 bits per pixel with alpha.
    return image.convertToFormat(QImage::Format_ARGB32);
}

void TProjectSettingsForm::btn_bg_imageClick()
{
    if (!m_container)
        return;
    QImage image = choosePicture();
    if (!image.isNull())
        m_container->BgImage.setImage(std::move(image));
}

void TProjectSettingsForm::btn_clear_bgClick()
{
    if (!m_container)
        return;
    m_container->BgImage.clear();
    m_container->BgColor = 0xFF000000;
    // The swatch colour has to follow the container's, because Ok copies m_bgColor over BgColor
    // and would otherwise bring the former colour back. The value is opaque black: alpha FF, then
    // zero red, green and blue.
    setBgColorFill(0xFF000000);
}

void TProjectSettingsForm::btn_iconClick()
{
    if (!m_container)
        return;
    QImage image = choosePicture();
    if (image.isNull())
        return;
    m_container->Icon.setImage(std::move(image));
    // Reads the icon back from the container, as the local image has just been moved from.
    showIcon();
}

void TProjectSettingsForm::rect_BgColorClick()
{
    // Changes the dialog's colour alone; BgColor in the container follows in btn_okClick.
    setBgColorFill(m_module.SelectColor(m_bgColor, this));
}

void TProjectSettingsForm::setBgColorFill(pn::Argb color)
{
    m_bgColor = color;
    // Alpha is the top byte and must be kept by fromRgba: 0x80FF0000 becomes rgba(255, 0, 0, 128).
    const QColor c = QColor::fromRgba(color);
    rect_BgColor->setStyleSheet(QStringLiteral("QPushButton#rect_BgColor { background-color: rgba(%1, %2, %3, %4); "
                                               "border: 1px solid #808080; }")
                                    .arg(c.red())
                                    .arg(c.green())
                                    .arg(c.blue())
                                    .arg(c.alpha()));
}

void TProjectSettingsForm::showIcon()
{
    // The conditional yields a temporary image, which the const reference keeps alive to the end
    // of the function.
    const QImage &icon = m_container ? m_container->Icon.image() : QImage();
    if (icon.isNull()) {
        img_icon->setPixmap(QPixmap());
        return;
    }
    // Fits the icon into the 96x96 label without distortion, so 200x100 is shown as 96x48, and
    // smaller icons are enlarged. Only the preview is scaled; the stored icon keeps its size.
    img_icon->setPixmap(QPixmap::fromImage(icon.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
