// The project settings dialog on a real project: what "Ok" writes, the
// scaling, refused sizes and the buttons that change the project at once.
#include "WorkbenchFixture.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/workbench/ProjectSettingsWin.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class ProjectSettings : public pntest::WorkbenchTest {
protected:
    TPnProjectContainer &project() { return window->Project(); }
    // Runs the dialog on the project; `fill` plays the user.
    bool run(std::function<void(TProjectSettingsForm &)> fill)
    {
        // Queued before Execute(), which hands over control only while the dialog is open. The
        // handler holds its own copy of `fill`. The result is true after an accepted Ok and false
        // after Cancel, and it is what the tests check.
        dialogs.DialogHandlers.push_back([fill](QDialog &d) { fill(dynamic_cast<TProjectSettingsForm &>(d)); });
        TProjectSettingsForm form(*module, window.get());
        return form.Execute(&project());
    }
    TPnCustomObject *addLabel(int l, int t, int w, int h, TPnLayoutObject *into = nullptr)
    {
        // The label is handed over to the layout or the project, and the pointer returned is only
        // borrowed. The four margins are all different and even, so halving them is exact and a
        // mix-up of sides would show.
        auto label = std::make_unique<TPnLabelObject>(project().ProjectData.get());
        label->SetBounds(l, t, w, h);
        label->MarginLeft = 10;
        label->MarginRight = 20;
        label->MarginTop = 6;
        label->MarginBottom = 8;
        if (into)
            return into->AddObject(std::move(label));
        return project().AddObject(std::move(label));
    }
    QImage writePicture(const QString &name, QColor color, QSize size = QSize(40, 30))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        image.save(dir.file(name));
        return image;
    }
};

} // namespace

TEST_F(ProjectSettings, ShowsTheProjectAndOkWritesEveryField)
{
    project().Name = QStringLiteral("Deck");
    project().Author = QStringLiteral("Ann");
    project().Version = QStringLiteral("2.1");
    // The project keeps CR LF line ends while the text editor works with plain LF. The test
    // follows both directions: CR LF becomes LF on show, and LF becomes CR LF again on Ok.
    project().Description = QStringLiteral("one\r\ntwo");
    project().BgColor = 0xFF102030;
    // The checks inside the handler would pass unnoticed if it never ran; this flag proves that it
    // did.
    bool seen = false;
    const bool ok = run([&](TProjectSettingsForm &f) {
        seen = true;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Project Settings"));
        EXPECT_EQ(f.e_name->text(), QStringLiteral("Deck"));
        // The test has set no size, so this and the height are the values a new project starts
        // with.
        EXPECT_EQ(f.e_vp_width->text(), QStringLiteral("1024"));
        EXPECT_EQ(f.e_vp_height->text(), QStringLiteral("768"));
        EXPECT_FALSE(f.cb_scale->isChecked());
        EXPECT_EQ(f.e_author->text(), QStringLiteral("Ann"));
        EXPECT_EQ(f.e_version->text(), QStringLiteral("2.1"));
        EXPECT_EQ(f.men_description->toPlainText(), QStringLiteral("one\ntwo"));
        EXPECT_EQ(f.BgColorFill(), 0xFF102030u);
        EXPECT_FALSE(f.cb_sensor->isChecked());
        f.e_name->setText(QStringLiteral("Console"));
        f.e_vp_width->setText(QStringLiteral("800"));
        // Blanks around a number are accepted: this must give 480 and not a size error.
        f.e_vp_height->setText(QStringLiteral(" 480 "));
        f.e_author->setText(QStringLiteral("Bob"));
        f.e_version->setText(QStringLiteral("3.0"));
        f.men_description->setPlainText(QStringLiteral("first\nsecond"));
        f.cb_sensor->setChecked(true);
        f.btn_ok->click();
    });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(ok);
    EXPECT_EQ(project().Name, QStringLiteral("Console"));
    EXPECT_EQ(QSize(project().Width, project().Height), QSize(800, 480));
    EXPECT_EQ(project().Author, QStringLiteral("Bob"));
    EXPECT_EQ(project().Version, QStringLiteral("3.0"));
    EXPECT_EQ(project().Description, QStringLiteral("first\r\nsecond"));
    // The colour was shown but not touched, so Ok must leave it as it was.
    EXPECT_EQ(project().BgColor, 0xFF102030u);
    EXPECT_TRUE(project().SensorOutput);
    EXPECT_NE(project().SaveToBytes(pn::JsonLayout::Compact).indexOf("\"sensor_output\":true"), -1);
}

TEST_F(ProjectSettings, ScalingToANewWidthHalvesTheTopLevelObjectsHorizontally)
{
    for (bool scale : {true, false}) {
        SCOPED_TRACE(scale ? "scaled" : "not scaled");
        // The round before left its objects and a width of 512 behind, so objects and size are
        // both set up anew. Without the width reset the second round would have no change to scale
        // by.
        project().Clear();
        project().Width = 1024;
        project().Height = 600;
        auto *label = addLabel(100, 50, 200, 40);
        auto *box = static_cast<TPnLayoutObject *>(project().AddObject(
            std::make_unique<TPnLayoutObject>(project().ProjectData.get())));
        box->SetBounds(400, 100, 400, 300);
        auto *inner = addLabel(420, 120, 100, 50, box);
        // Read back after the label was added, so the comparison does not assume that the layout
        // left the given bounds alone.
        const QRect innerBefore(inner->Left, inner->Top, inner->Width, inner->Height);

        ASSERT_TRUE(run([scale](TProjectSettingsForm &f) {
            f.e_vp_width->setText(QStringLiteral("512"));
            f.cb_scale->setChecked(scale);
            f.btn_ok->click();
        }));
        EXPECT_EQ(project().Width, 512);
        EXPECT_EQ(project().Height, 600);
        if (scale) {
            // The factor is 512 / 1024 = 0.5 and applies across only: left 100 becomes 50 and
            // width 200 becomes 100. The height of 600 is unchanged, so top, height and the
            // vertical margins stay.
            EXPECT_EQ(QRect(label->Left, label->Top, label->Width, label->Height), QRect(50, 50, 100, 40));
            EXPECT_EQ(label->MarginLeft, 5);
            EXPECT_EQ(label->MarginRight, 10);
            EXPECT_EQ(label->MarginTop, 6);
            EXPECT_EQ(label->MarginBottom, 8);
            EXPECT_EQ(QRect(box->Left, box->Top, box->Width, box->Height), QRect(200, 100, 200, 300));
        } else {
            EXPECT_EQ(QRect(label->Left, label->Top, label->Width, label->Height), QRect(100, 50, 200, 40));
            EXPECT_EQ(label->MarginLeft, 10);
            EXPECT_EQ(QRect(inner->Left, inner->Top, inner->Width, inner->Height), innerBefore);
        }
    }
}

TEST_F(ProjectSettings, SizesThatAreNotSanePanelSidesAreRefusedAndTheDialogStaysOpen)
{
    // One sample for each way to be wrong: no number, empty, zero, negative, too large and not
    // whole.
    const char *bad[] = {"abc", "", "0", "-5", "100000", "12.5"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        dialogs.Messages.clear();
        project().Width = 1024;
        const bool ok = run([text](TProjectSettingsForm &f) {
            f.e_name->setText(QStringLiteral("Typed"));
            f.e_vp_width->setText(QString::fromLatin1(text));
            f.e_vp_height->setText(QStringLiteral("600"));
            f.btn_ok->click();
            // Checked while the dialog is still open: the refused Ok must not have accepted it.
            EXPECT_NE(f.result(), QDialog::Accepted);
            // The user corrects it; nothing else was written by the first Ok.
            f.e_author->setText(QStringLiteral("Later"));
            f.btn_cancel->click();
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(dialogs.Messages, QStringList{QStringLiteral("Size Error")});
        EXPECT_EQ(project().Name, QStringLiteral("Typed")); // written before the sizes
        EXPECT_EQ(project().Width, 1024);
        // The 600 typed for the height was valid, yet the old 768 stays: both sides are checked
        // before either is written.
        EXPECT_EQ(project().Height, 768);
        // The author was typed after the only Ok, and Cancel does not write it.
        EXPECT_TRUE(project().Author.isEmpty());
    }
    // A bad height leaves the width alone too.
    ASSERT_FALSE(run([](TProjectSettingsForm &f) {
        f.e_vp_width->setText(QStringLiteral("640"));
        f.e_vp_height->setText(QStringLiteral("tall"));
        f.btn_ok->click();
    }));
    EXPECT_EQ(project().Width, 1024);
}

TEST_F(ProjectSettings, PictureButtonsAndClearChangeTheProjectAtOnceAndSurviveCancel)
{
    const QImage icon = writePicture(QStringLiteral("icon.png"), Qt::red, QSize(120, 80));
    writePicture(QStringLiteral("bg.png"), Qt::blue);
    // The answers are used in the order of the clicks below, the icon first and then the
    // background.
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("icon.png")));
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("bg.png")));
    EXPECT_FALSE(run([](TProjectSettingsForm &f) {
        f.btn_icon->click();
        EXPECT_FALSE(f.img_icon->pixmap().isNull());
        f.btn_bg_image->click();
        f.btn_cancel->click();
    }));
    ASSERT_EQ(dialogs.FileRequests.size(), 2);
    EXPECT_EQ(dialogs.FileRequests[0].Filter, QStringLiteral("PNG|*.png|JPG|*.jpg|All|*.*"));
    EXPECT_EQ(project().Icon.image().size(), icon.size()); // kept at its own size
    // The picture is in the project although the dialog was cancelled, because the button stores
    // it as soon as the file is read.
    EXPECT_EQ(project().BgImage.image().pixel(0, 0), QColor(Qt::blue).rgba());

    // A file that is no picture: told, and the icon stays.
    dir.write(QStringLiteral("junk.png"), QByteArrayLiteral("not a picture"));
    dialogs.FileAnswers.push_back(dir.file(QStringLiteral("junk.png")));
    EXPECT_FALSE(run([](TProjectSettingsForm &f) {
        f.btn_icon->click();
        f.btn_cancel->click();
    }));
    // The list has not been cleared in this test, so the count also shows that the two good
    // pictures caused no message.
    EXPECT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(project().Icon.image().size(), icon.size());

    // A colour other than black, so that the reset done by the clear button can be seen.
    project().BgColor = 0xFF336699;
    EXPECT_FALSE(run([](TProjectSettingsForm &f) {
        f.btn_clear_bg->click();
        // The dialog's own colour field must follow at once; the two checks after Cancel then show
        // that the project keeps the reset.
        EXPECT_EQ(f.BgColorFill(), 0xFF000000u);
        f.btn_cancel->click();
    }));
    EXPECT_TRUE(project().BgImage.isEmpty());
    EXPECT_EQ(project().BgColor, 0xFF000000u);
}
