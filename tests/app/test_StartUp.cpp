// A run from a cold start loads only what it needs: not Qt (nor ICU), not libdw, pugixml or
// SOCI's core, as the dynamic linker reports (LD_DEBUG); and its time stamps stay what Qt made
// of the user's locale, also for the names only Qt itself can answer for. The engine's memory
// is on huge pages for a large text only.
#include "run/TemplateRunU.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <utility>

namespace {

const std::string kPlintor = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor";

// The shared objects a process loaded, by file name, as LD_DEBUG=files lists them: all of them,
// those the program itself needs to start (its own and their dependencies), and those opened
// while it ran.
struct TLoaded {
    std::set<std::string> All, AtStart, Opened;
};

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

TLoaded LoadedObjects(const TTempDir& dir) {
    TLoaded loaded;
    static const std::regex line(
        R"(file=(\S+) \[\d+\];\s+(needed|dynamically loaded) by (\S+) \[)");
    std::multimap<std::string, std::string> neededBy;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().filename().string().rfind("ld.", 0) != 0)
            continue;
        const std::string log = ReadTestFile(entry.path().string());
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            const std::string object = FileName((*it)[1].str());
            loaded.All.insert(object);
            if ((*it)[2].str() == "needed")
                neededBy.emplace(FileName((*it)[3].str()), object);
            else
                loaded.Opened.insert(object);
        }
        std::filesystem::remove(entry.path());
    }
    std::vector<std::string> pending{"plintor"};
    while (!pending.empty()) {
        const std::string object = pending.back();
        pending.pop_back();
        for (auto [it, end] = neededBy.equal_range(object); it != end; ++it)
            if (loaded.AtStart.insert(it->second).second)
                pending.push_back(it->second);
    }
    return loaded;
}

bool AnyStartsWith(const std::set<std::string>& names, const std::string& prefix) {
    for (const auto& name : names)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A small template file and a disconnected project, for runs that need nothing else.
std::pair<std::string, std::string> WriteSmallRuns(const TTempDir& dir) {
    const std::string code = dir.File("t.php");
    WriteTestFile(code, "Hello <?php echo 1 + 1; ?>\n");
    const std::string project = dir.File("p.plintor");
    WriteTestFile(project, "<TProjectFile><TemplateCode>x&lt;?= $k ?&gt;</TemplateCode>"
                           "<Properties>k=v</Properties><DisconnectedMode>TRUE</DisconnectedMode>"
                           "</TProjectFile>");
    return {code, project};
}

TProcessResult RunWithLoaderLog(const TTempDir& logs, const std::vector<std::string>& args,
                                std::vector<std::string> environment = {}) {
    TProcessOptions options;
    options.ExtraEnvironment = std::move(environment);
    options.ExtraEnvironment.push_back("LD_DEBUG=files");
    options.ExtraEnvironment.push_back("LD_DEBUG_OUTPUT=" + logs.File("ld"));
    return RunProcess(kPlintor, args, options);
}

TEST(StartUp, ARunLoadsOnlyWhatItUses) {
    TTempDir dir, logs;
    const auto [code, project] = WriteSmallRuns(dir);
    const std::vector<std::vector<std::string>> runs{
        {"--run", "--template", code},
        {"--run", project},
        {"--run", "--template", code, "--output", dir.File("out.txt")},
    };
    for (const auto& args : runs) {
        const auto r = RunWithLoaderLog(logs, args, {"LANG=en_US.UTF-8", "LC_ALL="});
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        const TLoaded loaded = LoadedObjects(logs);
        // The program starts with the C++ runtime alone (and a sanitizer's, in such a build);
        // the engine comes with its module.
        std::set<std::string> atStart;
        for (const auto& object : loaded.AtStart)
            if (!std::regex_search(object, std::regex("^lib(a|ub|t|l)san\\.")))
                atStart.insert(object);
        EXPECT_EQ(atStart, (std::set<std::string>{"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                                  "libc.so.6"}));
        EXPECT_EQ(loaded.Opened, std::set<std::string>{"plintor-php.so"});
        for (const std::string unused :
             {"libQt6", "libicui18n", "libdw", "libelf", "libpugixml", "libsoci", "plintor-locale"})
            EXPECT_FALSE(AnyStartsWith(loaded.All, unused)) << unused << " loaded by " << args[1];
    }
    EXPECT_EQ(ReadTestFile(dir.File("out.txt")), "Hello 2");

    // A database library is loaded when a connection opens.
    const auto r = RunWithLoaderLog(
        logs, {"--run", "--connected", "--adapter", "TSQLiteReader", "--connection",
               "Database=" + std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite",
               "--template", code});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_TRUE(AnyStartsWith(LoadedObjects(logs).Opened, "libsoci_sqlite3"));
}

// On a machine without the database libraries (no client, no SOCI backend: a preloaded library
// refuses to open them), a disconnected run is exactly what it is with them, and a connected run
// of each adapter fails with status 1 naming the library it could not load.
TEST(StartUp, WithoutTheDatabaseLibraries) {
    TTempDir dir;
    const auto [code, project] = WriteSmallRuns(dir);
    auto withoutTimes = [](std::string text) {
        return std::regex_replace(text, std::regex(R"(\d{1,2}:\d\d:\d\d( [AP]M)?)"), "T");
    };
    TProcessOptions without;
    // A sanitizer's runtime, in such a build, then no longer comes first, which it would refuse.
    const char* asan = std::getenv("ASAN_OPTIONS");
    without.ExtraEnvironment = {
        std::string("LD_PRELOAD=") + PLINTOR_TEST_NO_DATABASE_LIBRARIES,
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
            "verify_asan_link_order=0"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--run", "--template", code}, {"--run", project}}) {
        const auto with = RunProcess(kPlintor, args);
        const auto r = RunProcess(kPlintor, args, without);
        EXPECT_EQ(r.ExitStatus, with.ExitStatus) << r.Stderr;
        EXPECT_EQ(r.Stdout, with.Stdout);
        EXPECT_EQ(withoutTimes(r.Stderr), withoutTimes(with.Stderr));
    }
    const std::string shop = std::string(PLINTOR_TEST_SOURCE_DIR) + "/examples/shop.sqlite";
    const std::pair<std::string, std::string> adapters[] = {
        {"TSQLiteReader", "libsqlite3"},
        {"TFirebird20Reader", "libfbclient"},
        {"TMySQLReader", "libmariadb"},
        {"TPostgreSQLReader", "libpq"},
    };
    for (const auto& [adapter, library] : adapters) {
        const auto r = RunProcess(kPlintor,
                                  {"--run", "--connected", "--adapter", adapter, "--connection",
                                   "Database=" + shop, "--template", code},
                                  without);
        EXPECT_EQ(r.ExitStatus, 1) << adapter;
        EXPECT_EQ(r.Stdout, "") << adapter;
        EXPECT_EQ(r.Stderr.rfind("Error: Cannot connect with selected dbExpress adapter\r\n"
                                 "Cannot load the library \"" + library,
                                 0),
                  0u)
            << r.Stderr;
    }
}

TEST(StartUp, TimeStampsStayQtsForTheUsersLocale) {
    TTempDir dir, logs;
    const std::string code = dir.File("t.php");
    WriteTestFile(code, "x");
    // The last names have a script or unusual letter case: Qt itself answers for them.
    const std::string names[] = {
        "en_US.UTF-8", "de_DE.UTF-8", "ar_EG.UTF-8", "ko_KR.UTF-8", "fa_IR", "C.UTF-8", "",
        "zh_Hant_TW",  "sr_Latn_RS",  "EN_us"};
    for (const auto& name : names) {
        const QLocale locale(QString::fromLatin1(name));
        const QDateTime before = QDateTime::currentDateTime();
        const auto r = RunWithLoaderLog(
            logs, {"--run", "--template", code},
            {"LC_ALL=", "LC_TIME=", "LC_NUMERIC=", "LC_MESSAGES=", "LANGUAGE=", "LANG=" + name});
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        const bool qtAnswers = name == "zh_Hant_TW" || name == "sr_Latn_RS" || name == "EN_us";
        EXPECT_EQ(LoadedObjects(logs).Opened.count("plintor-locale.so") == 1, qtAnswers) << name;
        // The stamp is Qt's for one of the seconds the run took.
        std::set<std::string> expected;
        for (QDateTime t = before.addSecs(-1); t <= after.addSecs(1); t = t.addSecs(1))
            expected.insert(FormatLongTime(t.time(), locale));
        const std::string stamp = r.Stderr.substr(0, r.Stderr.find(" - Generating template"));
        EXPECT_TRUE(expected.count(stamp))
            << name << ": \"" << stamp << "\" not one of " << *expected.begin();
    }
}

// PHP's memory manager is on huge pages when the engine starts for a large text, and only then:
// not for a small one, nor over the user's own setting. Either way the template sees the
// environment as it was.
TEST(StartUp, TheEngineTakesHugePagesForALargeTextOnly) {
    ::unsetenv("USE_ZEND_ALLOC_HUGE_PAGES");
    TTempDir dir;
    // Counts the mappings advised for huge pages ("hg" in their flags), which the kernel shows
    // whether or not it could give one.
    const std::string report =
        "<?php $hg = 0;"
        " foreach (file('/proc/self/smaps') as $l)"
        "   if (strncmp($l, 'VmFlags:', 8) == 0 && strpos($l, ' hg') !== false) ++$hg;"
        " echo var_export(getenv('USE_ZEND_ALLOC_HUGE_PAGES'), true), ' ',"
        "   var_export(isset($_ENV['USE_ZEND_ALLOC_HUGE_PAGES']), true), ' ',"
        "   $hg > 0 ? 'huge' : 'small'; ?>";
    const std::string small = dir.File("small.php");
    WriteTestFile(small, report);
    const std::string large = dir.File("large.php");
    WriteTestFile(large, report + "<?php /*" + std::string(70 * 1024, '.') + "*/ ?>");
    const bool kernelHasHugePages = std::filesystem::exists("/sys/kernel/mm/transparent_hugepage");
    const struct {
        std::string Template;
        std::vector<std::string> Environment;
        std::string Seen;
    } cases[] = {
        {small, {}, "false false small"},
        {large, {}, std::string("false false ") + (kernelHasHugePages ? "huge" : "small")},
        {large, {"USE_ZEND_ALLOC_HUGE_PAGES=0"}, "'0' true small"},
    };
    for (const auto& c : cases) {
        TProcessOptions options;
        options.ExtraEnvironment = c.Environment;
        const auto r = RunProcess(kPlintor, {"--run", "--template", c.Template}, options);
        EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
        EXPECT_EQ(r.Stdout, c.Seen) << c.Template;
    }
}

} // namespace
