// Paint cost of the picture-carrying kinds at the test run's 40 ms repaint:
// a full panel whose layout background and images are stretched, drawn with
// the kinds (scaled copies kept between paints) and, for comparison, with
// the pictures stretched anew at every paint.
#include "designer/model/PnImageObj.h"
#include "designer/model/PnLayoutObj.h"
#include "designer/model/PnLabelObj.h"
#include "designer/model/PnModelKinds.h"
#include "designer/model/PnProjectContainer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// A repeatable pattern, not a flat colour. Each channel keeps the low 8 bits, so red starts again
// every 256 pixels: x = 300 gives 44.
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    return image;
}

// The layout takes ownership of its images and labels, and the project then takes the layout. The
// objects are built on a plain pointer to the project's data, which the project owns.
void buildPanel(TPnProjectContainer &project)
{
    TProjectDataObject *data = project.ProjectData.get();
    auto layout = std::make_unique<TPnLayoutObject>(data);
    layout->SetBounds(0, 0, 1024, 600);
    layout->BgImage.setImage(photo(1920, 1080));
    for (int i = 0; i < 6; ++i) {
        auto image = std::make_unique<TPnImageObject>(data);
        // Columns are 160 apart: the last, i = 5, spans 820 to 970 and stays inside the 1024 wide
        // layout.
        image->SetBounds(20 + 160 * i, 40, 150, 150);
        image->Bitmap.setImage(photo(640, 480));
        layout->AddObject(std::move(image));
        auto label = std::make_unique<TPnLabelObject>(data);
        label->SetBounds(20 + 160 * i, 200, 150, 30);
        label->Text = QStringLiteral("{value%1} units").arg(i);
        layout->AddObject(std::move(label));
    }
    project.AddObject(std::move(layout));
}

// The project is built once, outside the loop, so copies scaled in one paint can serve the next
// ones.
void BM_PaintPanelWithPictures(benchmark::State &state)
{
    TPnProjectContainer project;
    buildPanel(project);
    QImage canvas(1024, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&canvas);
        project.Paint(&p);
    }
}
BENCHMARK(BM_PaintPanelWithPictures)->Unit(benchmark::kMillisecond);

// Repeats the rectangles and picture sizes of buildPanel(), so a change there is needed here too.
// It draws no labels.
void BM_PaintSamePicturesRescaledEachTime(benchmark::State &state)
{
    const QImage background = photo(1920, 1080);
    const QImage picture = photo(640, 480);
    QImage canvas(1024, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&canvas);
        // Without SmoothPixmapTransform, drawImage would scale by the cheaper nearest pixel
        // method.
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 1024, 600), background);
        for (int i = 0; i < 6; ++i)
            p.drawImage(QRectF(20 + 160 * i, 40, 150, 150), picture);
    }
}
BENCHMARK(BM_PaintSamePicturesRescaledEachTime)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the application object, and replaces any platform set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    RegisterModelKinds();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
