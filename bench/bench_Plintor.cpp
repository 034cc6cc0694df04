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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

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

// 2. The headless program as a whole process, against php on the same generated code as a whole
// process, with the peak memory of each (the child's own, from wait4).
struct TChildRun {
    bool Succeeded = false;
    double PeakMiB = 0;
};

enum class TStdout { Discard, Pipe, File };

// Runs a program (looked up in PATH) with standard output discarded, read from a pipe as it
// comes, or written to `file`.
TChildRun SpawnMeasured(const std::vector<std::string>& args, TStdout to = TStdout::Discard,
                        const std::string& file = std::string()) {
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (to == TStdout::Pipe && ::pipe2(pipeFds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else if (to == TStdout::File)
        posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    TChildRun run;
    if (spawned == 0 && pipeFds[0] >= 0) {
        static char buffer[1 << 16];
        while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
        }
    }
    if (pipeFds[0] >= 0)
        ::close(pipeFds[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.Succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.PeakMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

// The whole text plintor hands to the engine for a template run from the command line.
std::string GeneratedCode(const std::string& templateFile) {
    const std::string generated = templateFile + ".generated.php";
    Spawn({kBin + "/plintor", "--run", "--template", templateFile, "--generated", generated});
    return generated;
}

void MeasureProcess(benchmark::State& state, const std::vector<std::string>& args,
                    TStdout to = TStdout::Discard, const std::string& file = std::string()) {
    double peak = 0;
    for (auto _ : state) {
        const TChildRun run = SpawnMeasured(args, to, file);
        if (!run.Succeeded)
            state.SkipWithError((args[0] + " failed").c_str());
        peak = std::max(peak, run.PeakMiB);
    }
    state.counters["peak_MiB"] = peak;
}

void BM_PlintorProcess(benchmark::State& state) {
    MeasureProcess(state, {kBin + "/plintor", "--run", "--template", SmallTemplateFile()});
}
BENCHMARK(BM_PlintorProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PhpProcess(benchmark::State& state) {
    MeasureProcess(state, {"php", "-n", GeneratedCode(SmallTemplateFile())});
}
BENCHMARK(BM_PhpProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A template printing 100 MB a line at a time, to a pipe read as it comes and to a file, against
// php on the same generated code to a pipe and to "> FILE".
std::string LargeOutputTemplate() {
    const std::string name = kData + "/large-output.php";
    Write(name, "<?php for ($i = 0; $i < 1000000; $i++) { echo \"Line $i of a template printing "
                "a hundred megabytes, a line at a time, as generated code does.......\\n\"; }\n");
    return name;
}

void BM_PlintorLargeToPipe(benchmark::State& state) {
    MeasureProcess(state, {kBin + "/plintor", "--run", "--template", LargeOutputTemplate()},
                   TStdout::Pipe);
}
BENCHMARK(BM_PlintorLargeToPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_PhpLargeToPipe(benchmark::State& state) {
    MeasureProcess(state, {"php", "-n", GeneratedCode(LargeOutputTemplate())}, TStdout::Pipe);
}
BENCHMARK(BM_PhpLargeToPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_PlintorLargeToFile(benchmark::State& state) {
    MeasureProcess(state, {kBin + "/plintor", "--run", "--template", LargeOutputTemplate(),
                           "--output", kData + "/large-output.txt"});
}
BENCHMARK(BM_PlintorLargeToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_PhpLargeToFile(benchmark::State& state) {
    MeasureProcess(state, {"php", "-n", GeneratedCode(LargeOutputTemplate())}, TStdout::File,
                   kData + "/large-output-php.txt");
}
BENCHMARK(BM_PhpLargeToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// 3. Model code of 1,000 tables with 30 columns each, with what the adapters read of a real
// schema: column details (a default, a comment, the kind), a comment, a foreign key to the table
// before and a unique index per table.
void BM_ModelCode(benchmark::State& state) {
    TDBInfo db;
    for (int t = 0; t < 1000; ++t) {
        const std::string name = "TABLE_" + std::to_string(t);
        auto table = std::make_unique<TTableInfo>(name);
        table->Comment = "Table " + std::to_string(t);
        for (int c = 0; c < 30; ++c) {
            auto field = std::make_unique<TFieldInfo>("COLUMN_" + std::to_string(c),
                                                      c % 2 ? "VARCHAR" : "INT64", 30, 15, 2, c == 0);
            field->Details.Kind = c % 2 ? "string" : "bigint";
            field->Details.AutoIncrement = c == 0;
            if (c % 3 == 2)
                field->Details.Default = "0";
            if (c == 1)
                field->Details.Comment = "The first column";
            table->Fields.push_back(std::move(field));
        }
        table->KeyFields.push_back(std::make_unique<TFieldInfo>("COLUMN_0", "INT64", 8, 15, 0, true));
        if (t > 0)
            table->ForeignKeys.push_back({"FK_" + name, {"COLUMN_2"},
                                          "TABLE_" + std::to_string(t - 1), {"COLUMN_0"}});
        table->Indexes.push_back({"UQ_" + name, {"COLUMN_1", "COLUMN_3"}, true, false});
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

// 4. A connected run over 500 tables with 20 columns on each database, against the database's
// own tool extracting the same schema: isql-fb -x, mariadb-dump --no-data, pg_dump -s and
// sqlite3 .schema. Each table also has a foreign key to the one before, a unique index, a
// default and comments where the database keeps them, so that the reading of the whole schema
// is measured, not only its columns. MariaDB and PostgreSQL run as private servers of the
// benchmark (the tests' scripts), started on first use and stopped when the program ends;
// bench.sh stops them too should the program not end by itself.
enum class TDialect { Firebird, MariaDB, PostgreSQL, SQLite };

std::string LargeSchemaSql(TDialect dialect) {
    const bool mariadb = dialect == TDialect::MariaDB;
    std::ostringstream sql;
    for (int t = 0; t < 500; ++t) {
        const std::string table = "T" + std::to_string(t);
        sql << "create table " << table << " (ID integer not null primary key";
        for (int c = 1; c < 19; ++c) {
            sql << ", C" << c;
            if (c % 3 == 0)
                sql << " numeric(15,2) default 0";
            else if (c % 3 == 1)
                sql << " varchar(40)" << (mariadb && c == 1 ? " comment 'The first column'" : "");
            else
                sql << (mariadb ? " datetime" : " timestamp");
        }
        sql << ", C19 integer";
        if (t > 0)
            sql << " references T" << t - 1 << " (ID)";
        sql << ")" << (mariadb ? " comment 'Table " + std::to_string(t) + "'" : "") << ";\n";
        sql << "create unique index UQ_" << table << " on " << table << " (C1, C2);\n";
        if (dialect == TDialect::Firebird || dialect == TDialect::PostgreSQL) {
            sql << "comment on table " << table << " is 'Table " << t << "';\n";
            sql << "comment on column " << table << ".C1 is 'The first column';\n";
        }
    }
    return sql.str();
}

std::string LargeFirebirdDatabase() {
    const std::string db = kData + "/large-relations.fdb";
    if (std::filesystem::exists(db))
        return db;
    Write(kData + "/large.sql", "create database '" + db +
                                    "' user 'SYSDBA' default character set NONE;\n" +
                                    LargeSchemaSql(TDialect::Firebird) + "commit;\n");
    Spawn({"isql-fb", "-q", "-b", "-i", kData + "/large.sql"});
    return db;
}

std::string LargeSQLiteDatabase() {
    const std::string db = kData + "/large.sqlite";
    if (std::filesystem::exists(db))
        return db;
    Write(kData + "/large-sqlite.sql", "begin;\n" + LargeSchemaSql(TDialect::SQLite) + "commit;\n");
    Spawn({"sqlite3", db, ".read " + kData + "/large-sqlite.sql"});
    return db;
}

// A private server started with a script of tests/support; stopped when the program ends.
class TBenchServer {
public:
    TBenchServer(const std::string& script, const std::string& folder)
        : FScript(std::string(PLINTOR_BENCH_SOURCE_DIR) + "/tests/support/" + script),
          FFolder(kData + "/" + folder) {}
    ~TBenchServer() {
        if (FStarted)
            Spawn({FScript, "stop", FFolder});
    }
    // The server's port, started on the first call; 0 when it cannot run here.
    int Port() {
        if (!FStarted) {
            FStarted = true;
            Spawn({FScript, "start", FFolder});
        }
        std::ifstream in(FFolder + "/port");
        int port = 0;
        in >> port;
        return port;
    }
    const std::string& Folder() const { return FFolder; }

private:
    std::string FScript, FFolder;
    bool FStarted = false;
};

TBenchServer& MariaDBServer() {
    static TBenchServer server("mariadb.sh", "mariadb");
    return server;
}

TBenchServer& PostgreSQLServer() {
    static TBenchServer server("postgresql.sh", "postgresql");
    return server;
}

const char* const kBenchDatabase = "plintor_bench";
const char* const kBenchPassword = "plintor-test-pw";

// The large schema in a database of the server, made once per run; 0 when there is no server.
int LargeMariaDB() {
    static const int port = [] {
        const int p = MariaDBServer().Port();
        if (p == 0)
            return 0;
        Write(kData + "/large-mariadb.sql", LargeSchemaSql(TDialect::MariaDB));
        const std::vector<std::string> client{
            "mariadb", "--no-defaults", "--socket=" + MariaDBServer().Folder() + "/mysqld.sock",
            "-uroot"};
        auto run = [&](const std::vector<std::string>& more) {
            std::vector<std::string> args = client;
            args.insert(args.end(), more.begin(), more.end());
            return Spawn(args);
        };
        // The server is the benchmark's own: its log need not reach the disk at every statement.
        const bool made =
            run({"-e", std::string("set global innodb_flush_log_at_trx_commit = 0; ") +
                           "drop database if exists " + kBenchDatabase + "; create database " +
                           kBenchDatabase}) &&
            run({kBenchDatabase, "-e", "source " + kData + "/large-mariadb.sql"});
        return made ? p : 0;
    }();
    return port;
}

std::string PostgreSQLBin() {
    std::ifstream in(PostgreSQLServer().Folder() + "/bindir");
    std::string folder;
    std::getline(in, folder);
    return folder;
}

int LargePostgreSQL() {
    static const int port = [] {
        const int p = PostgreSQLServer().Port();
        if (p == 0)
            return 0;
        Write(kData + "/large-postgresql.sql", LargeSchemaSql(TDialect::PostgreSQL));
        const std::string psql = PostgreSQLBin() + "/psql";
        const std::vector<std::string> connect{"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
                                               PostgreSQLServer().Folder(), "-p",
                                               std::to_string(p)};
        auto run = [&](const std::string& user, const std::string& database,
                       const std::vector<std::string>& more) {
            std::vector<std::string> args{psql};
            args.insert(args.end(), connect.begin(), connect.end());
            args.insert(args.end(), {"-U", user, "-d", database});
            args.insert(args.end(), more.begin(), more.end());
            return Spawn(args);
        };
        // Made by the account that reads it, so that pg_dump may lock its tables.
        const bool made =
            run("postgres", "postgres",
                {"-c", std::string("drop database if exists ") + kBenchDatabase,
                 "-c", std::string("create database ") + kBenchDatabase + " owner plintor"}) &&
            run("plintor", kBenchDatabase, {"-f", kData + "/large-postgresql.sql"});
        return made ? p : 0;
    }();
    return port;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The connected run and the database's own tool, one after the other in each iteration, so that
// both meet the same load of the machine. The time is the connected run's; the counters hold the
// medians of both and their ratio.
void CompareWithPeer(benchmark::State& state, const std::string& adapter,
                     const std::string& connection, const std::vector<std::string>& peer,
                     const std::vector<std::string>& peerEnvironment = {}) {
    const std::string file = kData + "/connected.php";
    Write(file, "<?php foreach ($DB->Tables() as $t) { echo $t, ' ', count($DB->Fields($t)), \"\\n\"; } ?>");
    const std::vector<std::string> run{kBin + "/plintor", "--run",        "--connected",
                                       "--adapter",        adapter,      "--connection",
                                       connection,         "--template", file};
    auto timed = [](const std::vector<std::string>& args, const std::vector<std::string>& env) {
        const auto start = std::chrono::steady_clock::now();
        const bool succeeded = Spawn(args, env);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return succeeded ? took.count() : -1.0;
    };
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const double plintor = timed(run, {});
        const double tool = timed(peer, peerEnvironment);
        if (plintor < 0 || tool < 0) {
            state.SkipWithError(plintor < 0 ? "plintor failed" : (peer[0] + " failed").c_str());
            break;
        }
        state.SetIterationTime(plintor);
        ours.push_back(plintor);
        theirs.push_back(tool);
    }
    state.counters["plintor_ms"] = Median(ours) * 1000;
    state.counters["peer_ms"] = Median(theirs) * 1000;
    state.counters["ratio"] = Median(theirs) > 0 ? Median(ours) / Median(theirs) : 0;
}

void BM_ConnectedRunFirebird(benchmark::State& state) {
    const std::string db = LargeFirebirdDatabase();
    CompareWithPeer(state, "TFirebird20Reader", "Database=" + db, {"isql-fb", "-x", db});
}
BENCHMARK(BM_ConnectedRunFirebird)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ConnectedRunMariaDB(benchmark::State& state) {
    const int port = LargeMariaDB();
    if (port == 0)
        return state.SkipWithError("no MariaDB server");
    CompareWithPeer(state, "TMySQLReader",
                    std::string("Database=") + kBenchDatabase + ";HostName=127.0.0.1:" +
                        std::to_string(port) + ";UserName=plintor;Password=" + kBenchPassword,
                    {"mariadb-dump", "--no-defaults", "--no-data", "-h", "127.0.0.1", "-P",
                     std::to_string(port), "-u", "plintor", std::string("-p") + kBenchPassword,
                     kBenchDatabase});
}
BENCHMARK(BM_ConnectedRunMariaDB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ConnectedRunPostgreSQL(benchmark::State& state) {
    const int port = LargePostgreSQL();
    if (port == 0)
        return state.SkipWithError("no PostgreSQL server");
    CompareWithPeer(state, "TPostgreSQLReader",
                    "HostName=127.0.0.1:" + std::to_string(port) + ";Database=" + kBenchDatabase +
                        ";UserName=plintor;Password=" + kBenchPassword,
                    {PostgreSQLBin() + "/pg_dump", "-s", "-h", "127.0.0.1", "-p",
                     std::to_string(port), "-U", "plintor", "-d", kBenchDatabase},
                    {std::string("PGPASSWORD=") + kBenchPassword});
}
BENCHMARK(BM_ConnectedRunPostgreSQL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ConnectedRunSQLite(benchmark::State& state) {
    const std::string db = LargeSQLiteDatabase();
    CompareWithPeer(state, "TSQLiteReader", "Database=" + db, {"sqlite3", db, ".schema"});
}
BENCHMARK(BM_ConnectedRunSQLite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
    // One view, as the window is one: what it does with the template is not measured here.
    TFakeView view;
    for (auto _ : state) {
        view.Calls.clear();
        LoadProjectFromFile(view, file);
        benchmark::DoNotOptimize(view.Template.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * saved.Template.size()));
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 generated files of 10 KB written into a real folder as a run writes them once its
// template has run (the plan, then the writing): the first time, into a folder of its own each
// time, and again with nothing changed.
std::vector<TGeneratedFile> ThousandFiles() {
    std::vector<TGeneratedFile> files;
    for (int i = 0; i < 1000; ++i) {
        TGeneratedFile file;
        file.Path = "module_" + std::to_string(i % 20) + "/Class" + std::to_string(i) + ".php";
        for (int m = 0; file.Bytes.size() < 10 * 1024; ++m)
            file.Bytes += "    public function method" + std::to_string(m) + "() { return $this->value" +
                          std::to_string(i) + "; }\n";
        file.Bytes.resize(10 * 1024);
        files.push_back(std::move(file));
    }
    return files;
}

void BM_GeneratedFilesFirstRun(benchmark::State& state) {
    const auto files = ThousandFiles();
    const std::string base = kData + "/generated-first";
    std::filesystem::remove_all(base);
    int run = 0;
    for (auto _ : state) {
        const std::string folder = base + "/" + std::to_string(run++);
        const TWriteCounts counts =
            WriteGeneratedFiles(PlanGeneratedFiles(folder, files), false, false);
        if (counts.Written != 1000)
            state.SkipWithError("not every file was written");
    }
    std::filesystem::remove_all(base);
}
BENCHMARK(BM_GeneratedFilesFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_GeneratedFilesUnchanged(benchmark::State& state) {
    const auto files = ThousandFiles();
    const std::string folder = kData + "/generated-unchanged";
    std::filesystem::remove_all(folder);
    WriteGeneratedFiles(PlanGeneratedFiles(folder, files), false, false);
    for (auto _ : state) {
        const TWriteCounts counts =
            WriteGeneratedFiles(PlanGeneratedFiles(folder, files), false, false);
        if (counts.Unchanged != 1000)
            state.SkipWithError("files were written again");
    }
}
BENCHMARK(BM_GeneratedFilesUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// 6. The window from process start to shown, and its memory at rest (a helper process), as the
// median of the runs; with the moments main() began (the libraries loaded) and the window was
// built, to show where the time goes.
void BM_WindowStart(benchmark::State& state) {
    std::vector<double> shown, peak, main, built;
    for (auto _ : state) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long spawnNs = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
        if (!Spawn({kBin + "/../bench/bench_WindowStart", kData + "/window.txt"},
                   {"QT_QPA_PLATFORM=offscreen", "PLINTOR_BENCH_SPAWN_NS=" + std::to_string(spawnNs)}))
            state.SkipWithError("window failed");
        std::ifstream in(kData + "/window.txt");
        double ms = 0, kib = 0, mainMs = 0, builtMs = 0;
        in >> ms >> kib >> mainMs >> builtMs;
        shown.push_back(ms);
        peak.push_back(kib / 1024.0);
        main.push_back(mainMs);
        built.push_back(builtMs);
    }
    auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["shown_ms"] = median(shown);
    state.counters["peak_MiB"] = median(peak);
    state.counters["main_ms"] = median(main);
    state.counters["built_ms"] = median(built);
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
