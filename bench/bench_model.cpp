// Load, save and paint of a generated panel of 1,000 objects, with and
// without 50 embedded 64 KiB pictures, each beside its floor: the time
// nlohmann alone takes to parse the same file, and the time plain QPainter
// takes to draw the same rounded rectangles with their texts. The summary
// at the end prints each ratio against its goal.
#include "common/Json.h"
#include "designer/model/PnFileValues.h"
#include "designer/model/PnObjectFactory.h"
#include "designer/model/PnProjectContainer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// A rounded box with a text and an optional picture: what most panels are made of.
class BenchBox : public TPnCustomObject {
public:
    // Both brush kinds are set here because generate() gives a fill colour but no kind.
    explicit BenchBox(TProjectDataObject *data) : TPnCustomObject(data)
    {
        Fill.Kind = TPnBrushKind::Solid;
        Stroke.Kind = TPnBrushKind::Solid;
    }
    QString ClassName() const override { return QStringLiteral("TPnBenchBox"); }

    // ApplyActions() runs first, so whatever it changes in the members shows in this same paint.
    // After that the order is the stacking order: box, picture, text on top.
    void Draw(QPainter &canvas, bool) override
    {
        ApplyActions();
        const QRectF r(Left, Top, Width, Height);
        canvas.setBrush(pn::makeBrush(Fill, r));
        canvas.setPen(pn::makePen(Stroke, r));
        canvas.drawRoundedRect(r, CornerRadius, CornerRadius);
        if (!Picture.isEmpty())
            canvas.drawImage(r, Picture.image());
        canvas.setFont(pn::makeFont(Font));
        canvas.setPen(QColor::fromRgba(TextColor));
        // TextDontClip lets a text wider than its 23 pixel box run over the edge. BM_PaintFloor
        // uses the same flags, so both lay out the text alike.
        canvas.drawText(r, Qt::AlignCenter | Qt::TextDontClip, Text);
    }

    // Appends one object with a single key, the class name, holding the body. That key,
    // ClassName() and the name registered in main() are the same text and have to stay so. Saving
    // also raises a counter in the shared project data.
    void SaveToJSON(pn::Json &objects) override
    {
        ++ProjectData->TotalObjectsCount;
        pn::Json b = pn::Json::object();
        b["name"] = pn::toJson(Name);
        b["top"] = Top;
        b["left"] = Left;
        b["height"] = Height;
        b["width"] = Width;
        b["text"] = pn::toJson(Text);
        b["corner_radius"] = CornerRadius;
        b["text_color"] = pn::colorJson(TextColor);
        b["margin_right"] = MarginRight;
        b["margin_left"] = MarginLeft;
        b["margin_top"] = MarginTop;
        b["margin_bottom"] = MarginBottom;
        b["align"] = Align;
        b["enabled"] = Enabled;
        b["visible"] = Visible;
        b["picture"] = pn::pictureJson(Picture);
        b["fill"] = pn::fillToJson(Fill);
        b["stroke"] = pn::strokeToJson(Stroke, pn::StrokeKeys::DashThickness);
        b["font"] = pn::fontToJson(Font);
        objects.push_back(pn::Json::object({{"TPnBenchBox", std::move(b)}}));
    }

    // The base class gets the body first; top, left, width and height are not matched in the chain
    // below. A key that is not matched is passed over, and a member whose key is absent keeps the
    // value it had.
    void LoadFromJSON(const pn::Json &body) override
    {
        TPnCustomObject::LoadFromJSON(body);
        for (auto it = body.begin(); it != body.end(); ++it) {
            const std::string &k = it.key();
            const pn::Json &v = it.value();
            if (k == "name") Name = pn::jsonString(v);
            else if (k == "text") Text = pn::jsonString(v);
            else if (k == "corner_radius") CornerRadius = pn::jsonInt32(v);
            else if (k == "text_color") TextColor = pn::jsonColor(v);
            else if (k == "margin_right") MarginRight = pn::jsonInt32(v);
            else if (k == "margin_left") MarginLeft = pn::jsonInt32(v);
            else if (k == "margin_top") MarginTop = pn::jsonInt32(v);
            else if (k == "margin_bottom") MarginBottom = pn::jsonInt32(v);
            else if (k == "align") Align = pn::jsonInt32(v);
            else if (k == "enabled") Enabled = pn::jsonBool(v);
            else if (k == "visible") Visible = pn::jsonBool(v);
            else if (k == "picture") pn::pictureFromJson(v, Picture);
            else if (k == "fill") pn::fillFromJson(v, Fill);
            else if (k == "stroke") pn::strokeFromJson(v, Stroke);
            else if (k == "font") pn::fontFromJson(v, Font);
        }
        // Runs once after the loop, because keys such as align and the margins are complete only
        // when the whole body has been read.
        UpdateEdges();
    }

    QString Text;
    int CornerRadius = 6;
    pn::Argb TextColor = 0xFFFFFFFF;
    PnFill Fill;
    PnStroke Stroke;
    PnFont Font;
    PnPicture Picture;
};

// kObjects has to be a multiple of kPictures for generate() to place exactly kPictures pictures.
constexpr int kObjects = 1000;
constexpr int kPictures = 50;

// The seed fixes the pixels, so every run of the program builds the same pictures. Alpha is random
// as well, so painting them has to blend.
QImage noisePicture(int seed)
{
    // 128 x 128 random ARGB pixels: 64 KiB that PNG cannot shrink.
    QImage image(128, 128, QImage::Format_ARGB32);
    QRandomGenerator rng(quint32(seed) + 1);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = rng.generate();
    }
    return image;
}

// Fills the project with a grid of boxes. BM_PaintFloor repeats the same positions, colours and
// texts by hand, so the two must be changed together or their ratio loses its meaning.
void generate(TPnProjectContainer &project, bool withPictures)
{
    project.Width = 1024;
    project.Height = 768;
    for (int i = 0; i < kObjects; ++i) {
        auto box = std::make_unique<BenchBox>(project.ProjectData.get());
        box->Name = QStringLiteral("Box %1").arg(i);
        box->Text = QStringLiteral("Item %1").arg(i);
        // Forty boxes to a row, in cells of 25 by 30. The last box, i = 999, is in column 39 and
        // row 24, at left 977 and top 722, and ends at 1000 by 749, inside the panel.
        box->SetBounds((i % 40) * 25 + 2, (i / 40) * 30 + 2, 23, 27);
        // The unsigned product wraps at 32 bits, and the shift leaves 24 bits for red, green and
        // blue under a fixed opaque alpha. For i = 1 the product is 0x9E3779B1, which gives the
        // colour 0xFF9E3779.
        box->Fill.Color = 0xFF000000u | quint32(i * 2654435761u >> 8);
        box->Font.Size = 9;
        // 1000 / 50 = 20, so boxes 0, 20, 40 and on to 980 get a picture.
        if (withPictures && i % (kObjects / kPictures) == 0)
            box->Picture.setImage(noisePicture(i));
        project.AddObject(std::move(box));
    }
}

// Generates a panel, saves it and reads the file back as raw bytes. The project is gone after the
// constructor; the images stay valid because QImage shares its pixels by reference count.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    // Holds one entry per object in object order, so the index is also the box number.
    std::vector<QImage> pictures; // for the paint floor
    explicit Fixture(bool withPictures)
    {
        TPnProjectContainer project;
        generate(project, withPictures);
        path = dir.filePath(QStringLiteral("panel.pnu"));
        if (!project.SaveToFile(path))
            std::abort();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
        // The static_cast relies on generate() adding nothing but BenchBox objects at the top
        // level.
        for (auto &o : project.Objects)
            pictures.push_back(static_cast<BenchBox *>(o.get())->Picture.image());
    }
};

// The first call builds both panels, whichever is asked for. They are shared by all benchmarks, so
// a benchmark must not change panel.pnu.
Fixture &fixture(bool withPictures)
{
    static Fixture plain(false);
    static Fixture pictures(true);
    return withPictures ? pictures : plain;
}

// The same project is loaded again in each pass, so clearing the previous objects is part of the
// time. The count check also catches a load that adds to the old objects: a second pass would then
// give 2,000.
void BM_Load(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    TPnProjectContainer project;
    for (auto _ : state) {
        if (!project.LoadFromFile(f.path) || project.Count() != kObjects)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(qint64(state.iterations()) * f.bytes.size());
}

// Parses from memory, so unlike BM_Load it has no file to read.
void BM_LoadFloor(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    // Parsing starts at the fourth byte, so this depends on SaveToFile() putting exactly three
    // bytes before the JSON text.
    const char *b = f.bytes.constData() + 3;
    const char *e = f.bytes.constData() + f.bytes.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(pn::Json::parse(b, e));
    state.SetBytesProcessed(qint64(state.iterations()) * f.bytes.size());
}

void BM_Save(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    TPnProjectContainer project;
    project.LoadFromFile(f.path);
    // A separate name next to the fixture's file, so the input of the other benchmarks stays as it
    // was. Each pass writes over it, and it goes when the temporary directory does.
    const QString out = f.dir.filePath(QStringLiteral("out.pnu"));
    for (auto _ : state)
        if (!project.SaveToFile(out))
            state.SkipWithError("save failed");
}

// Builds the bytes in memory and writes no file.
void BM_SaveText(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    TPnProjectContainer project;
    project.LoadFromFile(f.path);
    for (auto _ : state)
        benchmark::DoNotOptimize(project.SaveToBytes(pn::JsonLayout::Compact));
}

void BM_Paint(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    TPnProjectContainer project;
    project.LoadFromFile(f.path);
    QImage canvas(1024, 768, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        project.Paint(&painter);
    }
}

// Draws what generate() and BenchBox::Draw() produce, with direct painter calls. Colours, texts
// and the font are prepared before the loop, so the time covers painting alone.
void BM_PaintFloor(benchmark::State &state)
{
    Fixture &f = fixture(state.range(0));
    QImage canvas(1024, 768, QImage::Format_ARGB32_Premultiplied);
    std::vector<QColor> colors;
    std::vector<QString> texts;
    for (int i = 0; i < kObjects; ++i) {
        colors.push_back(QColor::fromRgba(0xFF000000u | quint32(i * 2654435761u >> 8)));
        texts.push_back(QStringLiteral("Item %1").arg(i));
    }
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(9);
    for (auto _ : state) {
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.fillRect(canvas.rect(), Qt::black);
        painter.setFont(font);
        for (int i = 0; i < kObjects; ++i) {
            const QRectF r((i % 40) * 25 + 2, (i / 40) * 30 + 2, 23, 27);
            // The brush, pen, box, picture and text come in the same order as in BenchBox::Draw().
            painter.setBrush(colors[size_t(i)]);
            painter.setPen(QPen(Qt::white, 1));
            painter.drawRoundedRect(r, 6, 6);
            if (!f.pictures[size_t(i)].isNull())
                painter.drawImage(r, f.pictures[size_t(i)]);
            painter.setPen(Qt::white);
            painter.drawText(r, Qt::AlignCenter | Qt::TextDontClip, texts[size_t(i)]);
        }
    }
}

// The arguments 0 and 1 choose the fixture and also become the "/0" and "/1" endings that
// printRatio() looks up. The summary prints "ms", so the unit has to stay milliseconds.
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each run's time so the summary can set them side by side.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Keyed by full name, such as "BM_Load/0". When a benchmark is repeated, the last run replaces
    // the earlier ones.
    std::map<std::string, double> times;
};

// Prints one line per fixture. A pair is passed over if either time is absent, as after a filter
// or an error, or if the base is zero. With 12 ms over a base of 10 ms the ratio is 1.20, which
// meets a goal of 1.5. The goal comes as a number and as text, and both must be changed together.
void printRatio(const SummaryReporter &r, const std::string &what, const std::string &base, double goal,
                const char *goalText)
{
    for (const char *arg : {"/0", "/1"}) {
        const auto a = r.times.find(what + arg);
        const auto b = r.times.find(base + arg);
        if (a == r.times.end() || b == r.times.end() || b->second <= 0)
            continue;
        const double ratio = a->second / b->second;
        std::printf("%-14s %-22s %8.2f ms / %-14s %8.2f ms = %5.2f  (goal %s) %s\n", what.c_str(),
                    arg[1] == '0' ? "1,000 objects" : "+ 50 pictures", a->second, base.c_str(), b->second, ratio,
                    goalText, ratio <= goal ? "met" : "NOT MET");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object is made, since Qt reads it there.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // Has to come before the benchmarks, which load files whose objects carry this name.
    RegisterPnObjectClass<BenchBox>(QStringLiteral("TPnBenchBox"));
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSummary\n");
    printRatio(reporter, "BM_Load", "BM_LoadFloor", 1.5, "<= 1.5");
    printRatio(reporter, "BM_Paint", "BM_PaintFloor", 1.5, "<= 1.5");
    // Saving is held against loading the same panel, not against a floor: a ratio up to 1.0 means
    // it takes no longer than the load.
    printRatio(reporter, "BM_Save", "BM_Load", 1.0, "<= 1.0");
    printRatio(reporter, "BM_SaveText", "BM_Load", 1.0, "<= 1.0");
    benchmark::Shutdown();
    return 0;
}
