// Model code of a large schema: how fast the skeleton is filled.
#include "model/ModelU.h"
#include "model/SysUtilsU.h"

#include <benchmark/benchmark.h>

namespace {

// Builds a model of `tables` tables whose fields alternate INT64 (even index) and VARCHAR (odd),
// so 30 columns give 15 of each.
std::unique_ptr<TDBInfo> LargeModel(int tables, int columns) {
    auto db = std::make_unique<TDBInfo>();
    for (int t = 0; t < tables; ++t) {
        auto table = std::make_unique<TTableInfo>("TABLE_" + std::to_string(t));
        for (int c = 0; c < columns; ++c)
            table->Fields.push_back(std::make_unique<TFieldInfo>(
                "COLUMN_" + std::to_string(c), c % 2 ? "VARCHAR" : "INT64", 30, 15, 2, c == 0));
        // COLUMN_0 is added once more, on its own, as each table's single key field.
        table->KeyFields.push_back(std::make_unique<TFieldInfo>("COLUMN_0", "INT64", 8, 15, 0, true));
        db->Tables.push_back(std::move(table));
    }
    // Twenty properties, "Property0=value 0" through "Property19=value 19".
    for (int p = 0; p < 20; ++p)
        db->Properties.push_back("Property" + std::to_string(p) + "=value " + std::to_string(p));
    return db;
}

void BM_ModelCode(benchmark::State& state) {
    auto db = LargeModel(int(state.range(0)), int(state.range(1)));
    // Read once, before the timed loop, so file reading is not measured.
    const std::string skeleton = ReadFileText(std::string(PLINTOR_BENCH_BIN_DIR) + "/template.php");
    size_t bytes = 0;
    for (auto _ : state) {
        std::string code = db->FillSkeleton(skeleton);
        // Summed over all iterations so that SetBytesProcessed reports the throughput of generated
        // code.
        bytes += code.size();
        benchmark::DoNotOptimize(code.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
}
// Arguments are the table count, then the columns per table.
BENCHMARK(BM_ModelCode)->Args({1000, 30})->Args({100, 30})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
