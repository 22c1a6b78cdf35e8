// The main window: start-up state, the canvas pipeline (project, frame,
// copy), the canvas size and the panel named on the command line.
#include "WorkbenchFixture.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnLayoutObj.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Fixture for tests that drive a whole designer window and then read back its state, chiefly the
// canvas size and two images: OffscreenBitmap() and the shown copy, pBox->Bitmap. Some tests put
// labels straight into the window's own project and count or sample pixels. Others build a
// separate project container, save it to a temporary file and have the window open it, so that the
// size and the object tree must come through the file.
class MainWindowTest : public pntest::WorkbenchTest {
protected:
    // Ownership of the label passes to the project with the move, so the returned pointer is only
    // for use while the project keeps the object. The cast back is sound because the object handed
    // over was created as a label two lines earlier.
    TPnLabelObject *addLabel(int l, int t, int w, int h, const QString &name = QStringLiteral("lbl"))
    {
        auto label = std::make_unique<TPnLabelObject>(window->Project().ProjectData.get());
        label->Name = name;
        label->SetBounds(l, t, w, h);
        return static_cast<TPnLabelObject *>(window->Project().AddObject(std::move(label)));
    }
    // Counts exact matches of all four channels, so a blended edge pixel adds nothing. QRect's
    // right() and bottom() are inclusive: QRect(90, 90, 4, 19) is scanned over x 90..93 and y
    // 90..108. The area has to lie inside the image, since QImage::pixel() is only defined there.
    int countColor(const QImage &image, QRect area, QRgb color) const
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixel(x, y) == color;
        return n;
    }
};

} // namespace

TEST_F(MainWindowTest, StartsWithAnEmpty1024x768ProjectAndNamedControls)
{
    EXPECT_EQ(window->CanvasWidth(), 1024);
    EXPECT_EQ(window->CanvasHeight(), 768);
    EXPECT_EQ(window->pBox->size(), QSize(1024, 768));
    EXPECT_EQ(window->pBox->Bitmap.size(), QSize(1024, 768));
    EXPECT_EQ(window->OffscreenBitmap().size(), QSize(1024, 768));
    EXPECT_EQ(window->Project().Width, 1024);
    EXPECT_EQ(window->Project().Height, 768);
    EXPECT_TRUE(window->Project().DesignMode);
    EXPECT_EQ(window->l_info->text(), QStringLiteral("Top: 0   Left: 0   Height: 0   Width: 0"));
    EXPECT_EQ(window->lab_projectname->text(), QStringLiteral("-----"));
    EXPECT_EQ(window->lab_count->text(), QStringLiteral("0"));
    EXPECT_FALSE(window->TimerRender->isActive());
    // Lookup goes by object name, so renaming one of these controls breaks the test even if its
    // member keeps its name.
    for (const char *name : {"btn_New", "btn_brows_library", "btn_open", "btn_save", "btn_save_as", "btn_export",
                             "btn_test_run", "btn_project", "btn_select", "btn_Objects", "bnt_actions",
                             "btn_settings", "btn_close", "PN_Project_View", "ScrollBoxEditWin", "pBox",
                             "VertScrollBoxSettings", "lab_filename", "l_info", "lab_count", "Layout_Top_Bar"})
        EXPECT_NE(window->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(window->PaletteButtons.size(), 16u);
    // The canvas shows the project's black background.
    EXPECT_EQ(window->pBox->Bitmap.pixel(500, 400), 0xFF000000u);
}

TEST_F(MainWindowTest, SelectionFrameMarksLieOutsideTheObject)
{
    // Writing the setting is not enough by itself here; ApplyEditorSettings() follows so that the
    // frame is drawn in the exact red counted below.
    module->Settings->WriteColor(QStringLiteral("editor_select_color"), 0xFFFF0000);
    window->ApplyEditorSettings();
    // An empty text keeps glyphs out of the picture whose pixels are counted.
    addLabel(100, 100, 100, 50)->Text.clear();
    // The label covers x 100..199 and y 100..149, so this point is near its centre and away from
    // the corner and edge handles.
    press(150, 125);
    release(150, 125);
    ASSERT_NE(window->Selected(), nullptr);
    ASSERT_TRUE(window->FrameShown());
    const QImage &shown = window->pBox->Bitmap;
    const QRgb red = 0xFFFF0000;
    // Handle 1: (92,92)-(92,108) and (92,92)-(108,92); 8: (92,117)-(92,133).
    EXPECT_GT(countColor(shown, QRect(90, 90, 4, 19), red), 0);
    EXPECT_GT(countColor(shown, QRect(90, 90, 19, 4), red), 0);
    // Scans y 111..114, between the end of handle 1 at 108 and the start of handle 8 at 117. A
    // continuous outline would leave red here.
    EXPECT_EQ(countColor(shown, QRect(88, 111, 6, 4), red), 0) << "nothing between handles 1 and 8";
    EXPECT_GT(countColor(shown, QRect(90, 116, 4, 18), red), 0);
    // Handle 3 at the far corner: (208,142)-(208,158) and (208,158)-(192,158).
    EXPECT_GT(countColor(shown, QRect(206, 140, 4, 19), red), 0);
    // Handle 5 over the middle, cx = 150: (142,92)-(158,92).
    EXPECT_GT(countColor(shown, QRect(140, 90, 19, 4), red), 0);
    // Same check along the top: x 118..131 lies between handle 1, which ends at 108, and handle 5,
    // which starts at 142.
    EXPECT_EQ(countColor(shown, QRect(118, 88, 14, 6), red), 0) << "nothing between handles 1 and 5";

    // A press on empty canvas clears the frame.
    press(600, 600);
    release(600, 600);
    EXPECT_FALSE(window->FrameShown());
    // The area spans x 80..219 and y 80..169, which takes in the outermost marks at 92, 208 and
    // 158.
    EXPECT_EQ(countColor(window->pBox->Bitmap, QRect(80, 80, 140, 90), red), 0);
}

TEST_F(MainWindowTest, PresentingCopiesSoASeeThroughBackgroundKeepsNoGhosts)
{
    // With alpha 0, drawing one image over the other by blending would leave the earlier pixels
    // standing. Only a real copy replaces them.
    window->Project().BgColor = 0x00000000;
    TPnLabelObject *label = addLabel(10, 10, 60, 40);
    label->Fill.Kind = TPnBrushKind::Solid;
    label->Fill.Color = 0xFF00FF00;
    window->RenderCanvas();
    // The label spans x 10..69 and y 10..49, so (40, 30) is inside it now and uncovered after the
    // move to (300, 300).
    EXPECT_EQ(window->pBox->Bitmap.pixel(40, 30), 0xFF00FF00u);
    label->SetBounds(300, 300, 60, 40);
    window->RenderCanvas();
    EXPECT_EQ(qAlpha(window->pBox->Bitmap.pixel(40, 30)), 0) << "the old frame must not show through";
    EXPECT_EQ(window->pBox->Bitmap, window->OffscreenBitmap());
}

TEST_F(MainWindowTest, CanvasFollowsAnOpenedProjectWithinSaneBounds)
{
    struct Case {
        int width, height;
        QSize expected;
    } cases[] = {
        {800, 480, {800, 480}},
        {100000, 0, {16384, 1}},
        {-5, 20000, {1, 16384}},
    };
    for (const Case &c : cases) {
        TPnProjectContainer project;
        project.Width = c.width;
        project.Height = c.height;
        const QString path = dir.file(QStringLiteral("size.pnu"));
        // A failed save ends the test here, because the path is shared by the cases and would
        // still hold the previous size.
        ASSERT_TRUE(project.SaveToFile(path).ok());
        window->OpenProjectFile(path);
        EXPECT_EQ(QSize(window->CanvasWidth(), window->CanvasHeight()), c.expected) << c.width << "x" << c.height;
        EXPECT_EQ(window->pBox->Bitmap.size(), c.expected);
        EXPECT_EQ(window->OffscreenBitmap().size(), c.expected);
    }
}

TEST_F(MainWindowTest, OpensThePanelNamedOnTheCommandLine)
{
    TPnProjectContainer project;
    project.Name = QStringLiteral("Sample");
    project.Width = 640;
    project.Height = 360;
    auto layout = std::make_unique<TPnLayoutObject>(project.ProjectData.get());
    layout->Name = QStringLiteral("Box");
    layout->SetBounds(10, 10, 200, 100);
    auto inner = std::make_unique<TPnLabelObject>(project.ProjectData.get());
    inner->Name = QStringLiteral("Caption");
    inner->SetBounds(20, 20, 50, 20);
    // The label must go into the layout before the layout is moved into the project, as the move
    // leaves the local pointer null.
    layout->AddObject(std::move(inner));
    project.AddObject(std::move(layout));
    const QString path = dir.file(QStringLiteral("sample.pnu"));
    ASSERT_TRUE(project.SaveToFile(path).ok());

    makeWindow(path);
    EXPECT_EQ(window->lab_filename->text(), path);
    EXPECT_EQ(window->lab_projectname->text(), QStringLiteral("Sample"));
    // Nested objects count too: the layout and the label inside it make 2, although the root has
    // one child.
    EXPECT_EQ(window->lab_count->text(), QStringLiteral("2"));
    EXPECT_EQ(QSize(window->CanvasWidth(), window->CanvasHeight()), QSize(640, 360));
    QTreeWidgetItem *root = window->PN_Project_View->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("Root"));
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Box"));
    ASSERT_EQ(root->child(0)->childCount(), 1);
    EXPECT_EQ(root->child(0)->child(0)->text(0), QStringLiteral("Caption"));
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

TEST_F(MainWindowTest, AMissingCommandLineFileIsReportedAndTheEmptyProjectStays)
{
    // Nothing creates this file, so opening it has to fail.
    const QString path = dir.file(QStringLiteral("gone.pnu"));
    makeWindow(path);
    EXPECT_EQ(dialogs.Messages, QStringList{QStringLiteral("#011: Can't open file: ") + path});
    EXPECT_EQ(QSize(window->CanvasWidth(), window->CanvasHeight()), QSize(1024, 768));
}

TEST_F(MainWindowTest, ResizingTheWindowKeepsTheCanvasSize)
{
    // Smaller than 1024x768 both ways, so a canvas that followed the window would shrink.
    // Processing events lets pending layout work run before the check.
    window->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->pBox->size(), QSize(1024, 768));
    EXPECT_EQ(window->CanvasWidth(), 1024);
}
