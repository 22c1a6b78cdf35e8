#pragma once
// The "Project Settings" dialog: name, size (optionally scaling the
// objects), author, version, description, sensor flag, background and icon
// of the open project.
//
// The text fields, the size, the background colour and the sensor flag are
// written on "Ok" only. The picture buttons and "Clear Background" change
// the project at once, so they survive "Cancel". Created for one use, shown
// through the main module's dialog service. UI thread only.
#include "common/ColorText.h"

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMainModule;
class TPnProjectContainer;

class TProjectSettingsForm final : public QDialog {
    Q_OBJECT
public:
    TProjectSettingsForm(TMainModule &module, QWidget *owner);

    // Fills the controls from the project, shows the dialog and tells
    // whether it closed with "Ok". The project is not owned.
    bool Execute(TPnProjectContainer *container);

    void btn_okClick();
    void btn_cancelClick();
    void btn_bg_imageClick();
    void btn_clear_bgClick();
    void btn_iconClick();
    void rect_BgColorClick();

    // The colour "Ok" writes into the project.
    pn::Argb BgColorFill() const { return m_bgColor; }

    QLineEdit *e_name, *e_vp_width, *e_vp_height, *e_author, *e_version;
    QCheckBox *cb_scale, *cb_sensor;
    QPlainTextEdit *men_description;
    QPushButton *btn_bg_image, *btn_clear_bg, *rect_BgColor, *btn_icon, *btn_ok, *btn_cancel;
    QLabel *img_icon;

private:
    void setBgColorFill(pn::Argb color);
    void showIcon();
    // The picture of a file the user chose, or a null image after telling
    // the user why it could not be read.
    QImage choosePicture();

    TMainModule &m_module;
    TPnProjectContainer *m_container = nullptr; // not owned
    pn::Argb m_bgColor = 0xFF000000;
};
