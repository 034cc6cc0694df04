// Plintor's benchmarks, each beside the peer it is compared with in the same run.
#include "adapters/AdaptersU.h"
#include "model/ModelU.h"
#include "base/SysUtilsU.h"
#include "persistence/ProjectFileU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "tests/support/FakeView.h"
#include "tests/support/Process.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string kBin = PLINTOR_BENCH_BIN_DIR;
const std::string kData = PLINTOR_BENCH_DATA_DIR;

const char* const kSmallTemplate =
    "Hello <?php $n = 3; for ($i = 0; $i < $n; $i++) { echo $i, ','; } ?> done\n";

void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

// Runs a program (looked up in PATH) to completion with its output discarded; false when it
// cannot start or exits with a failure.
bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    TProcessOptions options;
    options.SearchPath = true;
    options.ExtraEnvironment = extraEnv;
    options.DiscardOutput = true;
    try {
        return RunProcess(args[0], {args.begin() + 1, args.end()}, options).ExitStatus == 0;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string SmallTemplateFile() {
    const std::string name = kData + "/small.php";
    Write(name, kSmallTemplate);
    return name;
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// 1. One ExecuteCode with the engine started, against php run once per template.
void BM_ExecuteCode(benchmark::State& state) {
    TPHPEngine php;
    php.ModuleFileName = kBin + "/plintor-php.so";
    php.ExecuteCode("<?php ?>");
    for (auto _ : state)
        benchmark::DoNotOptimize(php.ExecuteCode(kSmallTemplate));
}
BENCHMARK(BM_ExecuteCode)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PhpCliPerRun(benchmark::State& state) {
    const std::string file = SmallTemplateFile();
    for (auto _ : state)
        if (!Spawn({"php", "-n", file}))
            state.SkipWithError("php failed");
}
BENCHMARK(BM_PhpCliPerRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 2. The headless program as a whole process, against php as a whole process.
void BM_PlintorProcess(benchmark::State& state) {
    const std::string file = SmallTemplateFile();
    for (auto _ : state)
        if (!Spawn({kBin + "/plintor", "--run", "--template", file}))
            state.SkipWithError("plintor failed");
}
BENCHMARK(BM_PlintorProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PhpProcess(benchmark::State& state) {
    const std::string file = SmallTemplateFile();
    for (auto _ : state)
        if (!Spawn({"php", file}))
            state.SkipWithError("php failed");
}
BENCHMARK(BM_PhpProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 3. Model code of 1,000 tables with 30 columns each.
void BM_ModelCode(benchmark::State& state) {
    TDBInfo db;
    for (int t = 0; t < 1000; ++t) {
        auto table = std::make_unique<TTableInfo>("TABLE_" + std::to_string(t));
        for (int c = 0; c < 30; ++c)
            table->Fields.push_back(std::make_unique<TFieldInfo>(
                "COLUMN_" + std::to_string(c), c % 2 ? "VARCHAR" : "INT64", 30, 15, 2, c == 0));
        table->KeyFields.push_back(std::make_unique<TFieldInfo>("COLUMN_0", "INT64", 8, 15, 0, true));
        db.Tables.push_back(std::move(table));
    }
    const std::string skeleton = ReadFileText(kBin + "/template.php");
    size_t bytes = 0;
    for (auto _ : state) {
        std::string code = db.FillSkeleton(skeleton);
        bytes += code.size();
        benchmark::DoNotOptimize(code.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ModelCode)->Unit(benchmark::kMillisecond);

// 4. A connected run over 500 tables with 20 columns, against isql-fb extracting the metadata.
// Each table also has a foreign key to the one before, a unique index, a default and comments,
// so that the reading of the whole schema is measured, not only its columns.
std::string LargeDatabase() {
    const std::string db = kData + "/large-relations.fdb";
    if (std::filesystem::exists(db))
        return db;
    std::ostringstream sql;
    sql << "create database '" << db << "' user 'SYSDBA' default character set NONE;\n";
    for (int t = 0; t < 500; ++t) {
        sql << "create table T" << t << " (ID integer not null primary key";
        for (int c = 1; c < 19; ++c)
            sql << ", C" << c << (c % 3 == 0 ? " numeric(15,2) default 0" : c % 3 == 1 ? " varchar(40)" : " timestamp");
        sql << ", C19 integer" << (t ? " references T" + std::to_string(t - 1) + " (ID)" : "") << ");\n";
        sql << "create unique index UQ_T" << t << " on T" << t << " (C1, C2);\n";
        sql << "comment on table T" << t << " is 'Table " << t << "';\n";
        sql << "comment on column T" << t << ".C1 is 'The first column';\n";
    }
    sql << "commit;\n";
    Write(kData + "/large.sql", sql.str());
    Spawn({"isql-fb", "-q", "-b", "-i", kData + "/large.sql"});
    return db;
}

void BM_ConnectedRun(benchmark::State& state) {
    const std::string db = LargeDatabase();
    const std::string file = kData + "/connected.php";
    Write(file, "<?php foreach ($DB->Tables() as $t) { echo $t, ' ', count($DB->Fields($t)), \"\\n\"; } ?>");
    for (auto _ : state)
        if (!Spawn({kBin + "/plintor", "--run", "--connected", "--adapter", "TFirebird20Reader",
                    "--connection", "Database=" + db, "--template", file}))
            state.SkipWithError("plintor failed");
}
BENCHMARK(BM_ConnectedRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_IsqlExtract(benchmark::State& state) {
    const std::string db = LargeDatabase();
    for (auto _ : state)
        if (!Spawn({"isql-fb", "-x", db}))
            state.SkipWithError("isql-fb failed");
}
BENCHMARK(BM_IsqlExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The live preview of the example dictionary: from a keystroke (once the pause is over) to the
// output, what the window does: the model code of the schema already read with the current
// properties, then the run. The schema is the SQLite example's, read once as the window keeps it.
void BM_LivePreview(benchmark::State& state) {
    RegisterStandardAdapters();
    TDBInfo model;
    {
        IDBInfoReaderRef reader = TAdapters::GetAdapter(4).Create();
        reader->SetConnectionString("Database=" + std::string(PLINTOR_BENCH_SOURCE_DIR) +
                                    "/examples/shop.sqlite");
        reader->Connect();
        std::vector<std::string> names;
        reader->GetTableNames(names);
        for (const auto& name : names) {
            auto table = std::make_unique<TTableInfo>(name);
            reader->GetFields(name, table->Fields);
            reader->GetKeyFields(name, table->KeyFields);
            model.Tables.push_back(std::move(table));
        }
        reader->GetSchemaDetails(model.Tables);
        reader->Disconnect();
    }
    const std::string templateText =
        ReadFileText(std::string(PLINTOR_BENCH_SOURCE_DIR) + "/examples/dictionary.php");
    TPHPEngine php;
    php.ModuleFileName = kBin + "/plintor-php.so";
    php.NotifyErrors = true;
    php.TimeLimitMs = 2000;
    php.OnScriptError = [](TPHPEngine&, const std::string&, int, const std::string&, int) {};
    for (auto _ : state) {
        model.Properties = {"DatabaseTitle=the example shop"};
        const std::string code = model.GenerateModelCode(kBin + "/template.php") + templateText;
        std::string output = php.ExecuteCode(code);
        if (php.LastRunFatal() || output.empty())
            state.SkipWithError("the preview failed");
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_LivePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 5. Saving and loading a project with a 10 MB template.
std::string TenMegabyteTemplate() {
    std::string text;
    const std::string line = "<?php foreach ($DB->Tables() as $t) { echo \"<b>$t</b>\"; } ?> text\r\n";
    while (text.size() < 10 * 1024 * 1024)
        text += line;
    return text;
}

void BM_ProjectSave(benchmark::State& state) {
    TFakeView view;
    view.Template = TenMegabyteTemplate();
    const std::string file = kData + "/big.plintor";
    for (auto _ : state)
        SaveProjectToFile(view, file);
    state.SetBytesProcessed(int64_t(state.iterations() * view.Template.size()));
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectLoad(benchmark::State& state) {
    TFakeView saved;
    saved.Template = TenMegabyteTemplate();
    const std::string file = kData + "/big.plintor";
    SaveProjectToFile(saved, file);
    for (auto _ : state) {
        TFakeView view;
        LoadProjectFromFile(view, file);
        benchmark::DoNotOptimize(view.Template.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * saved.Template.size()));
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// 6. The window from process start to shown, and its memory at rest (a helper process).
void BM_WindowStart(benchmark::State& state) {
    for (auto _ : state)
        if (!Spawn({kBin + "/../bench/bench_WindowStart", kData + "/window.txt"},
                   {"QT_QPA_PLATFORM=offscreen"}))
            state.SkipWithError("window failed");
    std::ifstream in(kData + "/window.txt");
    double ms = 0, kib = 0;
    in >> ms >> kib;
    state.counters["shown_ms"] = ms;
    state.counters["peak_MiB"] = kib / 1024.0;
}
BENCHMARK(BM_WindowStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 7. 10,000 runs in one process: memory after them against memory after the first 100.
void BM_Soak(benchmark::State& state) {
    TPHPEngine php;
    php.ModuleFileName = kBin + "/plintor-php.so";
    long after100 = 0, after10000 = 0;
    for (auto _ : state) {
        for (int i = 1; i <= 10000; ++i) {
            benchmark::DoNotOptimize(php.ExecuteCode(
                std::string("<?php $a = str_repeat('x', 1000); $b = [1, 2, 3]; function f() {} "
                            "class C {} echo strlen($a); ?>")));
            if (i == 100)
                after100 = ResidentKiB();
        }
        after10000 = ResidentKiB();
    }
    state.counters["rss_after_100_KiB"] = double(after100);
    state.counters["rss_after_10000_KiB"] = double(after10000);
    state.counters["growth_pct"] = 100.0 * double(after10000 - after100) / double(after100);
}
BENCHMARK(BM_Soak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
