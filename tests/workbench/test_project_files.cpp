// Files the designer writes open again with every value the user gave, and
// files from elsewhere, however odd, either open or are refused with the
// file on disk left as it was. Driven through the main window's own
// palette, canvas, property panels and toolbar buttons.
#include "WorkbenchFixture.h"
#include "common/TextFile.h"
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnPictureDecodeAhead.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/widgets/PnGraphObj.h"
#include "designer/workbench/PnColorBox.h"
#include "designer/workbench/PnGraphDataSourceWin.h"
#include "designer/workbench/PnKeyField.h"
#include "designer/workbench/ProjectSettingsWin.h"
#include "support/ProjectText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <map>
#include <optional>

namespace {

// The palette's kind codes, all sixteen.
constexpr int kKinds[] = {107, 101, 104, 103, 114, 109, 106, 111, 102, 110, 113, 105, 115, 116, 117, 118};

// The helpers work through real clicks and key presses, so a test takes the same path a user does.
// Dialogs opened on the way are answered from lists in `dialogs`, and an answer has to be queued
// before the click that asks for it.
class ProjectFiles : public pntest::WorkbenchTest {
protected:
    // Asked of the window on each call instead of being kept, so after makeWindow() the same call
    // gives the new window's project.
    TPnProjectContainer &project() { return window->Project(); }

    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    void saveAs(const QString &path)
    {
        // The tests read the file right after this helper returns: the click runs the whole save,
        // so its answer must already be waiting.
        dialogs.FileAnswers.push_back(path);
        click(window->btn_save_as);
    }
    void open(const QString &path)
    {
        dialogs.FileAnswers.push_back(path);
        click(window->btn_open);
    }

    // Ctrl+A and Delete empty the box first, so the outcome does not depend on the old value.
    // Return then commits the text as a finished edit. Nothing reports whether the box accepted
    // it; callers check the model or the box afterwards.
    static void typeInto(QWidget *box, const QString &text)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Gives a control of the open panel another value by keys, as a user
    // would; the decimal boxes get a fraction. Returns the fraction typed,
    // or nothing.
    static std::optional<double> edit(QWidget *control, double fraction)
    {
        // A disabled control keeps its value and yields no fraction, so the later comparison
        // expects nothing of it.
        if (!control->isEnabled())
            return std::nullopt;
        if (auto *number = qobject_cast<QDoubleSpinBox *>(control)) {
            // Two decimals are enough for the fractions passed in: they start at a quarter and
            // grow by halves (1.25, 1.75, 2.25), so the text typed and the number returned are the
            // same value.
            typeInto(number, QString::number(fraction, 'f', 2));
            return fraction;
        }
        // QDoubleSpinBox does not derive from QSpinBox, so this branch sees whole-number boxes
        // only. One step up is enough to make the value differ from the default.
        if (qobject_cast<QSpinBox *>(control)) {
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Up);
            QTest::keyClick(control, Qt::Key_Return);
        } else if (qobject_cast<TPnKeyField *>(control)) {
            control->setFocus();
            QTest::keyClick(control, Qt::Key_F7);
        } else if (qobject_cast<QComboBox *>(control)) {
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Down);
        } else if (qobject_cast<QCheckBox *>(control)) {
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Space);
        } else if (auto *line = qobject_cast<QLineEdit *>(control); line && !line->isReadOnly()) {
            line->setFocus();
            // The x goes after the existing text, which therefore stays as the start of the new
            // value. A read-only line fails the condition above and is left alone.
            QTest::keyClick(line, Qt::Key_End);
            QTest::keyClicks(line, QStringLiteral("x"));
            QTest::keyClick(line, Qt::Key_Return);
        }
        return std::nullopt;
    }
    // The controls of the open panel that edit a field, by name. The
    // alignment stays None: aligned objects are placed anew by every
    // realignment, which is not what is under test here.
    QStringList editableControls() const
    {
        QStringList names;
        // The search goes down through all levels, so it also meets the inner line edit that Qt
        // puts inside a spin box. That one does not carry one of the three prefixes and drops out,
        // otherwise the same field would be edited twice.
        for (QWidget *w : panel()->Container->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            const bool field = name.startsWith(QLatin1String("e_")) || name.startsWith(QLatin1String("cb_"))
                               || name.startsWith(QLatin1String("cc_"));
            // A check box is itself a QAbstractButton, so it needs the second cast to stay in
            // while push buttons and tool buttons with a matching prefix are skipped.
            if (!field || name == QLatin1String("cb_align")
                || (qobject_cast<QAbstractButton *>(w) && !qobject_cast<QCheckBox *>(w)))
                continue;
            if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w)
                || qobject_cast<TPnKeyField *>(w) || qobject_cast<QCheckBox *>(w))
                names << name;
        }
        // Callers find the control again by its name, so a name listed twice would edit one
        // control twice.
        names.removeDuplicates();
        return names;
    }
};

} // namespace

// Two checks complement each other. Comparing the saved bytes before and after reopening covers
// what the writer puts into the file, and the panel check at the end shows that the decimal boxes
// display the typed numbers, not rounded ones.
TEST_F(ProjectFiles, EveryKindEditedThroughItsPanelWithFractionsSavesAndOpensAgainUnchanged)
{
    // Object index -> decimal box -> the fraction typed into it.
    std::map<int, std::map<QString, double>> fractions;
    // Serves as both the grid cell and the expected position in the project, which is why each
    // object must land at the top level and not inside an earlier layout.
    int index = 0;
    for (int kind : kKinds) {
        SCOPED_TRACE(kind);
        // Four columns of 250 by 185, each object 220 by 160, so neighbours never overlap. Index 5
        // is column 1, row 1 and starts at (260, 195); index 15 starts at (760, 565) and ends at
        // (980, 725).
        const QPoint cell(10 + (index % 4) * 250, 10 + (index / 4) * 185);
        TPnCustomObject *object = place(kind, cell, cell + QPoint(220, 160));
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(project().Count(), index + 1) << "placed at the top level";
        ASSERT_NE(panel(), nullptr);
        // Boxes of one panel get different numbers, so two swapped fields would show. The object
        // at index 2 gets 3.25, 3.75, 4.25 and so on. Multiples of a quarter are exact in binary,
        // so storing them as float loses nothing.
        double fraction = 1.25 + index;
        for (const QString &name : editableControls()) {
            SCOPED_TRACE(name.toStdString());
            // Looked up anew on each turn, so no control pointer is held across an edit.
            QWidget *control = panel()->Control<QWidget>(name);
            ASSERT_NE(control, nullptr);
            if (auto typed = edit(control, fraction)) {
                fractions[index][name] = *typed;
                fraction += 0.5;
            }
        }
        if (dynamic_cast<TPnGraphObject *>(object)) {
            // The series' line thickness is a decimal box of the data sources dialog.
            dialogs.DialogHandlers.push_back([this](QDialog &d) {
                auto &f = dynamic_cast<TPnGraphDataSourceForm &>(d);
                // Row 0 gets thickness 1.75 and row 1 gets 2.75. The row has to be made current
                // first, since the boxes beside the list are shared by all rows.
                for (int row = 0; row < f.lb_DataSources->count(); ++row) {
                    f.lb_DataSources->setCurrentRow(row);
                    typeInto(f.e_axstyle_thick, QStringLiteral("%1.75").arg(row + 1));
                    typeInto(f.e_name, QStringLiteral("series%1").arg(row));
                }
                // The thickness is expected in the graph although the dialog is left through this
                // button: edits here reach the object as they are made.
                click(f.btn_cancel);
            });
            click(panel()->Control<QPushButton>(QStringLiteral("btn_data_sources")));
            const auto *graph = static_cast<TPnGraphObject *>(object);
            ASSERT_EQ(graph->DataSources.size(), 2u);
            EXPECT_EQ(graph->DataSources[1]->LineStyle.Thickness, 2.75f);
        }
        ++index;
    }
    // The project's own keys, through the project dialog.
    dialogs.DialogHandlers.push_back([this](QDialog &d) {
        // The cast to a reference throws if some other dialog was opened, so the handler cannot
        // type into the wrong one.
        auto &f = dynamic_cast<TProjectSettingsForm &>(d);
        typeInto(f.e_name, QStringLiteral("Every kind"));
        typeInto(f.e_author, QStringLiteral("Ann"));
        typeInto(f.e_version, QStringLiteral("2.1"));
        f.men_description->setFocus();
        // Not typeInto(): in a multi-line editor its closing Return would become part of the text.
        QTest::keyClicks(f.men_description, QStringLiteral("all sixteen"));
        f.cb_sensor->setFocus();
        QTest::keyClick(f.cb_sensor, Qt::Key_Space);
        click(f.btn_ok);
    });
    click(window->btn_project);
    ASSERT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Messages.join(u'\n').toStdString();

    // Taken from memory before saving. The file must hold exactly these bytes, and the reopened
    // project must produce them again.
    const QByteArray edited = project().SaveToBytes(pn::JsonLayout::Compact);
    const QString path = dir.file(QStringLiteral("every-kind.pnu"));
    saveAs(path);
    ASSERT_EQ(pntest::readFile(path), edited);

    // A fresh window, as after a restart, opens the file.
    makeWindow();
    open(path);
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Messages.join(u'\n').toStdString();
    ASSERT_EQ(project().Count(), 16) << "every object came back";
    EXPECT_EQ(project().FileName, path);
    EXPECT_EQ(project().Name, QStringLiteral("Every kind"));
    EXPECT_EQ(project().SaveToBytes(pn::JsonLayout::Compact), edited) << "every value read back as saved";

    // And each panel shows the fractions as they were typed.
    for (const auto &[i, boxes] : fractions) {
        // Selecting the object opens its panel, so the boxes have to be fetched after this call.
        selectObject(project().Items(i));
        ASSERT_NE(panel(), nullptr);
        for (const auto &[name, value] : boxes) {
            auto *box = panel()->Control<QDoubleSpinBox>(name);
            ASSERT_NE(box, nullptr) << name.toStdString();
            EXPECT_DOUBLE_EQ(box->value(), value) << project().Items(i)->ClassName().toStdString() << " "
                                                  << name.toStdString();
        }
    }
    // The outer map gains an entry only when a fraction was typed, so 15 of the 16 kinds must have
    // had at least one enabled decimal box. This guards against a panel whose boxes silently
    // dropped out of editableControls().
    EXPECT_EQ(fractions.size(), 15u) << "every kind but the plug-in canvas has a decimal box";
}

namespace {

using pntest::element;
using pntest::projectText;
using pntest::redPngBase64;

// Keeps the order of project.Objects, so comparing two lists checks number and order as well as
// names.
QStringList objectNames(const TPnProjectContainer &project)
{
    QStringList names;
    for (const auto &o : project.Objects)
        names << o->Name;
    return names;
}

} // namespace

// Every case starts from the same open project, "Keep", and then opens one odd file over it. The
// table says what must be on show afterwards and how many messages the user gets: none or exactly
// one.
TEST_F(ProjectFiles, HostileFilesOpenOrAreRefusedAndNothingOnDiskIsLost)
{
    const QByteArray png = redPngBase64();
    const QByteArray extreme = pntest::extremeBounds();
    const QByteArray labels = pntest::manyLabels(200000);
    // Just past the cap, and still a project in every other way.
    QByteArray overCap = pntest::pastTheCap(kMaxProjectFileBytes);
    // One byte over is the smallest size that must be refused, so the limit itself is tested and
    // not just some very large file.
    ASSERT_EQ(overCap.size(), kMaxProjectFileBytes + 1);

    // There are three ways to fail. An error in an object keeps those before it:
    // 9223372036854775808 is one more than a signed 64-bit integer holds, so "ok" stays while
    // "big" and "after" are missing. An error in the project's own keys leaves no objects. A file
    // past the cap is not read in, and "Keep" stays open.
    struct Case {
        const char *title;
        QByteArray bytes;
        QStringList objects; // shown afterwards; "Keep" is the project open before
        QString message;     // part of the one message shown; empty: none
        bool whole;          // the file opened completely and is the project's file now
    } cases[] = {
        {"2^63 in an object",
         projectText("", element("TPnLabelObject", "\"name\":\"ok\"") + ","
                             + element("TPnLabelObject", "\"name\":\"big\",\"top\":9223372036854775808") + ","
                             + element("TPnLabelObject", "\"name\":\"after\"")),
         {QStringLiteral("ok")}, QStringLiteral("#015: Error loading objects!"), false},
        {"2^64 - 1 as the width, once read as -1", projectText(",\"width\":18446744073709551615", ""), {},
         QStringLiteral("integer out of range"), false},
        {"pictures at extreme coordinates",
         projectText("", element("TPnLayoutObject", "\"name\":\"far layout\"," + extreme + ",\"layout_bgimage\":\"" + png + "\"") + ","
                             + element("TPnGridLayoutObject", "\"name\":\"far grid\"," + extreme + ",\"grid_bgimage\":\"" + png + "\"") + ","
                             + element("TPnImageObject", "\"name\":\"far image\"," + extreme + ",\"image_data\":\"" + png + "\"") + ","
                             + element("TPnProgressObject", "\"name\":\"far bar\"," + extreme + ",\"background\":\"" + png + "\"") + ","
                             + element("TPnLayoutObject", "\"name\":\"wide layout\",\"left\":-2000000000,\"top\":0,"
                                                          "\"width\":2000000512,\"height\":100,\"layout_bgimage\":\"" + png + "\"")),
         {QStringLiteral("far layout"), QStringLiteral("far grid"), QStringLiteral("far image"), QStringLiteral("far bar"),
          QStringLiteral("wide layout")},
         {}, true},
        {"200,000 graph labels",
         projectText("", element("TPnGraphObject", "\"name\":\"busy\",\"left\":0,\"top\":0,\"width\":600,\"height\":300,"
                                                   "\"x_axis\":\"" + labels + "\"")),
         {QStringLiteral("busy")}, {}, true},
        {"bytes that are not UTF-8",
         projectText(",\"description\":\"Caf\xE9\"", element("TPnLabelObject", "\"name\":\"temp\",\"text\":\"50\xB0" "C\"")),
         {QStringLiteral("temp")}, {}, true},
        {"a file past the cap", overCap, {QStringLiteral("Keep")}, QStringLiteral("64 MiB"), false},
    };

    // The project open before each file, and its own file.
    const QString keepPath = dir.file(QStringLiteral("keep.pnu"));
    place(101, QPoint(20, 20), QPoint(200, 80))->Name = QStringLiteral("Keep");
    saveAs(keepPath);
    // Compared again after the loop, when keep.pnu has been reopened before each of the cases.
    const QByteArray keepBytes = pntest::readFile(keepPath);
    ASSERT_FALSE(keepBytes.isEmpty());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // A panel read in part differs from its file: it is let go.
        if (window->Modified())
            dialogs.DialogHandlers.push_back(
                [](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("btn_discard"))->click(); });
        // Restores the starting point. The discard answer above is queued only when there are
        // changes to ask about; otherwise it would stay in the list and meet a later dialog.
        open(keepPath);
        ASSERT_EQ(objectNames(project()), QStringList{QStringLiteral("Keep")});
        // Messages from reopening "Keep" must not count towards the single message expected below.
        dialogs.Messages.clear();

        const QString path = dir.file(QStringLiteral("hostile.pnu"));
        dir.write(QStringLiteral("hostile.pnu"), c.bytes);
        open(path);
        EXPECT_EQ(objectNames(project()), c.objects);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Messages.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(dialogs.Messages.size(), 1) << dialogs.Messages.join(u'\n').toStdString();
            // value(0) gives an empty string when no message came, so the test reports a failure
            // here instead of reading past the end of the list.
            EXPECT_TRUE(dialogs.Messages.value(0).contains(c.message)) << dialogs.Messages.join(u'\n').toStdString();
        }
        // A file read in part still names its file, and is never saved
        // over it unasked (the file commands' tests).
        EXPECT_EQ(project().FileName == path, c.whole || c.message.startsWith(QStringLiteral("#015")));
        // The comparison above only says that the name is not the refused file's; here it must
        // also still be the old one.
        if (c.objects == QStringList{QStringLiteral("Keep")}) {
            EXPECT_EQ(project().FileName, keepPath) << "a refused file leaves the open project as it was";
        }
        EXPECT_EQ(pntest::readFile(path), c.bytes) << "opening never writes";

        if (c.whole) {
            // What opened is kept whole through a save and a new open.
            const QByteArray shown = project().SaveToBytes(pn::JsonLayout::Compact);
            const QString copy = dir.file(QStringLiteral("copy.pnu"));
            saveAs(copy);
            open(copy);
            EXPECT_EQ(project().SaveToBytes(pn::JsonLayout::Compact), shown);
            // Holds for the case with stray bytes as well: whatever the encoding of the file read,
            // the one written is UTF-8.
            EXPECT_TRUE(pn::isValidUtf8(pntest::readFile(copy)));
        }
    }
    EXPECT_EQ(pntest::readFile(keepPath), keepBytes);
}

TEST_F(ProjectFiles, OpenedFilesShowWhatTheyHold)
{
    // Stray bytes read as Windows-1252, one log line saying so.
    dir.write(QStringLiteral("cp.pnu"), projectText(",\"description\":\"Caf\xE9\"",
                                                    element("TPnLabelObject", "\"name\":\"temp\",\"text\":\"50\xB0" "C\"")));
    open(dir.file(QStringLiteral("cp.pnu")));
    EXPECT_EQ(project().Description, QStringLiteral("Caf\u00E9"));
    ASSERT_EQ(project().Count(), 1);
    // In the file this is the single byte B0 and then a C. The literal there is split in two
    // because C is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(static_cast<TPnLabelObject *>(project().Items(0))->Text, QStringLiteral("50\u00B0C"));
    const QString log = QString::fromUtf8(pntest::readFile(module->DataFolder + QStringLiteral("/editor_log.txt")));
    // The file has two stray bytes in two different values, yet one line is expected: the notice
    // is given per file, not per string.
    EXPECT_EQ(log.count(QStringLiteral("not valid UTF-8")), 1) << log.toStdString();

    // Every label is kept, but a paint draws only the columns that can show.
    dir.write(QStringLiteral("labels.pnu"),
              projectText("", element("TPnGraphObject", "\"name\":\"busy\",\"left\":0,\"top\":0,\"width\":600,"
                                                        "\"height\":300,\"x_axis\":\"" + pntest::manyLabels(200000) + "\"")));
    open(dir.file(QStringLiteral("labels.pnu")));
    ASSERT_EQ(project().Count(), 1);
    const auto *graph = static_cast<TPnGraphObject *>(project().Items(0));
    EXPECT_EQ(graph->XAxisList.size(), 200000);
    const auto [first, last] = graph->XLabelsToDraw(0, 1024);
    EXPECT_EQ(first, 0);
    // The list keeps all 200,000 entries; only the range handed to the painter is limited.
    EXPECT_LE(last - first, TPnGraphObject::kMaxXLabels);

    // A picture stretched far past the canvas still shows its visible part.
    dir.write(QStringLiteral("wide.pnu"),
              projectText(",\"bg_color\":\"Black\"",
                          element("TPnLayoutObject", "\"name\":\"wide\",\"left\":-2000000000,\"top\":0,\"width\":2000000512,"
                                                     "\"height\":100,\"layout_bgimage\":\"" + redPngBase64() + "\"")));
    open(dir.file(QStringLiteral("wide.pnu")));
    // The layout runs from -2000000000 with a width of 2000000512, so its right edge is at 512.
    // Column 100 lies inside it and must be red, column 600 lies beyond it and must show the black
    // background.
    const QImage shown = window->pBox->Bitmap;
    EXPECT_EQ(QColor(shown.pixel(100, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(600, 50)), QColor(Qt::black)) << "and nothing past its right edge";
}

TEST_F(ProjectFiles, ASaveThatWouldPassTheCapIsRefusedAndTheOldFileStays)
{
    auto *label = static_cast<TPnLabelObject *>(place(101, QPoint(20, 20), QPoint(200, 80)));
    const QString path = dir.file(QStringLiteral("panel.pnu"));
    saveAs(path);
    const QByteArray before = pntest::readFile(path);
    ASSERT_FALSE(before.isEmpty());

    // Each x takes one byte in the file, so the text alone already fills the cap and the keys
    // around it push the whole past it.
    label->Text = QString(int(kMaxProjectFileBytes), u'x');
    dialogs.Messages.clear();
    // No file answer is queued: the project already has a file name from saveAs(), and this button
    // writes there without asking.
    click(window->btn_save);
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_TRUE(dialogs.Messages[0].contains(QStringLiteral("64 MiB"))) << dialogs.Messages[0].toStdString();
    EXPECT_TRUE(dialogs.Messages[0].contains(path));
    EXPECT_EQ(pntest::readFile(path), before);
    // The refusal must not detach the project from its file, so a later save still goes to the
    // same place.
    EXPECT_EQ(project().FileName, path);
}

TEST_F(ProjectFiles, PicturesAreDecodedAheadOfTheirReadersAndEachOnlyOnce)
{
    // Pictures of noise, large enough that their texts go to the workers.
    constexpr int kPictures = 6;
    std::vector<QImage> pictures;
    {
        // A container of its own, apart from the window's, writes the file and is gone before the
        // window opens it. Only the images in `pictures` remain, as the expected pixels.
        TPnProjectContainer panel;
        // The fixed seed gives the same pictures on every run.
        QRandomGenerator noise(7);
        for (int i = 0; i < kPictures; ++i) {
            // Random colours hardly compress: 48 by 48 pixels with three random bytes each are
            // 6,912 bytes, so the encoded text stays long.
            QImage image(48, 48, QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, noise.generate() | 0xFF000000u);
            auto object = std::make_unique<TPnImageObject>(panel.ProjectData.get());
            object->SetBounds(10 + 60 * i, 10, 50, 50);
            object->Bitmap.setImage(image);
            pictures.push_back(image);
            panel.AddObject(std::move(object));
        }
        ASSERT_TRUE(panel.SaveToFile(dir.file(QStringLiteral("pictures.pnu"))).ok());
    }

    // Each reader first waits (a bounded while) for the workers to have
    // decoded every picture offered: whatever it then decodes itself was
    // not decoded ahead, or is decoded a second time.
    using Ahead = pn::PictureDecodeAhead;
    Ahead::Counts &counts = Ahead::counts();
    // The counters are shared and keep running, so only the differences from these values belong
    // to this test.
    const int offeredBefore = counts.offered, aheadBefore = counts.decodedAhead, decodedBefore = counts.decoded;
    // Shared by all calls of the hook. Once one wait has run out, later readers do not wait again,
    // which bounds the total at about ten seconds instead of ten for each picture.
    bool waitedOut = false;
    Ahead::setBeforeTake([&] {
        QElapsedTimer waited;
        waited.start();
        // With 6 offered and 4 decoded ahead the reader keeps waiting; at 6 and 6 it goes on and
        // should find its picture ready.
        while (counts.decodedAhead - aheadBefore < counts.offered - offeredBefore && !waitedOut) {
            waitedOut = waited.elapsed() > 10000;
            QThread::msleep(1);
        }
    });
    open(dir.file(QStringLiteral("pictures.pnu")));
    // The hook refers to local variables of this test, so it must be removed before they go out of
    // scope.
    Ahead::setBeforeTake({});

    EXPECT_FALSE(waitedOut);
    EXPECT_EQ(counts.offered - offeredBefore, kPictures);
    EXPECT_EQ(counts.decodedAhead - aheadBefore, kPictures);
    // Equal to the number decoded ahead, so no reader had to decode a picture itself or a second
    // time.
    EXPECT_EQ(counts.decoded - decodedBefore, kPictures);
    ASSERT_EQ(project().Count(), kPictures);
    for (int i = 0; i < kPictures; ++i) {
        auto *image = dynamic_cast<TPnImageObject *>(project().Items(i));
        ASSERT_NE(image, nullptr);
        // The decoder may choose another pixel format, and images in different formats do not
        // compare equal even with the same colours, so both sides are brought to ARGB32.
        EXPECT_EQ(image->Bitmap.image().convertToFormat(QImage::Format_ARGB32), pictures[size_t(i)]) << i;
    }
}
