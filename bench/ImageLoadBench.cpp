// Start-up cost of the built-in image: one LoadImageFromMemo over its 535
// lines, as FormCreate does it, with the table emptied before each load.

#include <benchmark/benchmark.h>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "image/BuiltInImage.h"
#include "tests/support/TestImage.h"

namespace {

void BM_LoadBuiltInImage(benchmark::State& state) {
    const BuiltInImageLines lines;
    int64_t entries = 0;
    for (auto _ : state) {
        ClearImage();
        benchmark::DoNotOptimize(LoadImageFromMemo(lines));
        entries += ImageCount;
    }
    if (ImageCount != 8470) state.SkipWithError("the built-in image did not load 8470 entries");
    state.SetItemsProcessed(entries);
}
BENCHMARK(BM_LoadBuiltInImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
