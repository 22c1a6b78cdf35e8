// Opening odd project files: load plus one paint of each, on the designer's
// 1024 x 768 canvas. Each should take well under a second; the summary
// prints each against that goal.
#include "designer/model/PnModelKinds.h"
#include "designer/model/PnProjectContainer.h"
#include "designer/widgets/PnWidgetKinds.h"
#include "support/ProjectText.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using pntest::element;
using pntest::projectText;

// One test input: the label shown in the report and the complete content of the file.
struct HostileFile {
    const char *name;
    QByteArray bytes;
};

std::vector<HostileFile> hostileFiles()
{
    const QByteArray png = pntest::redPngBase64(256, 256);
    const QByteArray extreme = pntest::extremeBounds();
    const QByteArray labels = pntest::manyLabels(200000);
    QByteArray stray;
    // 0xB0 on its own is a UTF-8 continuation byte with no lead byte, so each of these texts is
    // invalid UTF-8. The first element gets no comma in front, which keeps the list valid as JSON
    // structure.
    for (int i = 0; i < 1000; ++i)
        stray += (i ? "," : "") + element("TPnLabelObject", "\"name\":\"L" + QByteArray::number(i) + "\",\"text\":\"50\xB0" "C\"");
    // The position in this list is the benchmark's argument, so a new entry also needs a wider
    // DenseRange below. 9223372036854775808 is one more than a signed 64-bit integer can hold.
    // Layout "d" starts at -2000000000 and is 2000000512 wide, so its right edge is at 512 and its
    // last 512 pixels fall on the canvas.
    return {
        {"2^63 in an object",
         projectText("", element("TPnLabelObject", "\"name\":\"ok\"") + ","
                         + element("TPnLabelObject", "\"name\":\"big\",\"top\":9223372036854775808"))},
        {"extreme coordinates",
         projectText("", element("TPnLayoutObject", "\"name\":\"a\"," + extreme + ",\"layout_bgimage\":\"" + png + "\"") + ","
                         + element("TPnGridLayoutObject", "\"name\":\"b\"," + extreme + ",\"grid_bgimage\":\"" + png + "\"") + ","
                         + element("TPnImageObject", "\"name\":\"c\"," + extreme + ",\"image_data\":\"" + png + "\"") + ","
                         + element("TPnLayoutObject", "\"name\":\"d\",\"left\":-2000000000,\"top\":0,\"width\":2000000512,"
                                                      "\"height\":700,\"layout_bgimage\":\"" + png + "\""))},
        {"200,000 labels",
         projectText("", element("TPnGraphObject", "\"name\":\"g\",\"left\":0,\"top\":0,\"width\":1000,\"height\":700,"
                                               "\"x_axis\":\"" + labels + "\""))},
        {"not UTF-8", projectText(",\"description\":\"Caf\xE9\"", stray)},
        {"past the cap", pntest::pastTheCap(kMaxProjectFileBytes)},
    };
}

// Writes the inputs to a temporary directory, which QTemporaryDir removes when this object is
// destroyed.
struct Files {
    QTemporaryDir dir;
    std::vector<std::pair<std::string, QString>> paths;
    Files()
    {
        for (const HostileFile &f : hostileFiles()) {
            // The count of paths so far is the index of this file, which gives 0.pnu, 1.pnu and so
            // on.
            const QString path = dir.filePath(QString::number(paths.size()) + QStringLiteral(".pnu"));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes) != f.bytes.size())
                std::abort();
            paths.emplace_back(f.name, path);
        }
    }
};

// Built at the first call, before that benchmark's timing loop starts, and kept until the program
// exits.
Files &files()
{
    static Files f;
    return f;
}

void BM_OpenAndPaint(benchmark::State &state)
{
    const auto &[name, path] = files().paths.at(size_t(state.range(0)));
    state.SetLabel(name);
    QImage canvas(1024, 768, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new project for each pass, so no load meets objects from the pass before; its teardown
        // is part of the time. The painter is declared later and so ends before the project is
        // destroyed.
        TPnProjectContainer project;
        project.DesignMode = true;
        project.LoadFromFile(path);
        QPainter painter(&canvas);
        project.Paint(&painter);
    }
}

// DenseRange includes both ends: 0 to 4 covers the five files.
BENCHMARK(BM_OpenAndPaint)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Aggregate rows such as means are left out. The time is per iteration, in the benchmark's
        // own unit, which is milliseconds here.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times.emplace_back(run.report_label, run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::pair<std::string, double>> times;
};

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform while the application object is constructed, so this has to come
    // first. A platform already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    RegisterModelKinds();
    RegisterGaugeKinds();
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSummary\n");
    for (const auto &[name, ms] : reporter.times)
        std::printf("%-14s %-22s %8.2f ms  (goal < 1000 ms) %s\n", "BM_OpenAndPaint", name.c_str(), ms,
                    ms < 1000 ? "met" : "NOT MET");
    benchmark::Shutdown();
    return 0;
}
