/*
 * Times three small text operations: writing a JSON array, turning colour text into a colour, and
 * filling variables into a text. The array and the variables are built before their timing loops,
 * so that work is not counted, and DoNotOptimize keeps the compiler from dropping results nobody
 * reads.
 */
#include "common/ColorText.h"
#include "common/Json.h"
#include "designer/model/ProjectData.h"

#include <benchmark/benchmark.h>

static void BM_JsonWriteCompact(benchmark::State &state)
{
    pn::Json objects = pn::Json::array();
    for (int i = 0; i < 200; ++i) {
        pn::Json body = pn::Json::object();
        body["name"] = "Label " + std::to_string(i);
        body["top"] = i * 10;
        body["left"] = 5;
        // The literal is split because a hex escape takes in every hex digit after it, and C is
        // one.
        body["text"] = "Temperature {temp} \xC2\xB0" "C";
        body["font"] = pn::Json::object({{"name", "Roboto"}, {"size", 12.0}, {"style", ""}});
        objects.push_back(pn::Json::object({{"TPnLabelObject", body}}));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(pn::writeJson(objects));
}
BENCHMARK(BM_JsonWriteCompact);

static void BM_ColorFromText(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(pn::colorFromText(u"Lightgoldenrodyellow"));
        benchmark::DoNotOptimize(pn::colorFromText(u"#80FF0000"));
    }
}
BENCHMARK(BM_ColorFromText);

static void BM_ReplaceVariables(benchmark::State &state)
{
    TProjectDataObject data;
    for (int i = 0; i < 100; ++i)
        data.VariablesItems().setValue(QStringLiteral("var%1").arg(i), QString::number(i));
    const QString text = QStringLiteral("CPU {var10}% RAM {var55}% {missing}");
    for (auto _ : state)
        benchmark::DoNotOptimize(data.ReplaceVariables(text));
}
BENCHMARK(BM_ReplaceVariables);

BENCHMARK_MAIN();
