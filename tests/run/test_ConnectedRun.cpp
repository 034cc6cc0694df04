// The connected run: a real Firebird database end to end, and a scripted adapter for the
// failure paths.
#include "adapters/AdaptersU.h"
#include "base/ExceptionsU.h"
#include "model/ModelU.h"
#include "run/PHPEngineU.h"
#include "run/TemplateRunU.h"
#include "tests/support/FakeView.h"
#include "tests/support/Firebird.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"
#include "dialogs/DialogsU.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace {

// An adapter that fails at the step it is told to, recording every call.
struct TScript {
    // The step at which the scripted reader fails; when it matches no step, the reader never
    // fails.
    std::string FailAt;
    // Each step name in call order, with the table name added for per-table steps.
    std::vector<std::string> Calls;
    // Construction and destruction adjust this count, so 0 after a run shows that the adapter was
    // destroyed.
    int Alive = 0;
};
// This is global because the adapter registry creates the reader, not the test; tests reset it
// before each run.
TScript Script;

class TScriptedReader : public IDBInfoReader {
public:
    TScriptedReader() { ++Script.Alive; }
    ~TScriptedReader() override { --Script.Alive; }
    static std::string GetConnectionStringHelp() { return ""; }
    static std::string GetConnectionStringSample() { return ""; }

    void Step(const std::string& name) {
        Script.Calls.push_back(name);
        if (Script.FailAt == name) {
            // A failed Connect shows an error box and throws EAbort, which ends the run silently.
            // Other steps throw Exception with the step's name.
            if (name == "Connect") {
                Dialogs().ShowError("Error: Cannot connect with selected dbExpress adapter\r\nno");
                throw EAbort();
            }
            throw Exception("failed in " + name);
        }
    }
    void SetConnectionString(const std::string&) override { Step("SetConnectionString"); }
    void Connect() override { Step("Connect"); }
    void GetTableNames(std::vector<std::string>& names) override {
        Step("GetTableNames");
        names = {"A", "B", "C"};
    }
    void GetFields(const std::string& table, TFieldList& fields) override {
        // The field is added before Step, so a table whose GetFields fails still holds one field.
        fields.push_back(std::make_unique<TFieldInfo>("F", "INT32", 4, 0, 0, false));
        Step("GetFields " + table);
    }
    void GetKeyFields(const std::string& table, TFieldList&) override { Step("GetKeyFields " + table); }
    // Disconnect only records the call and never fails.
    void Disconnect() override { Script.Calls.push_back("Disconnect"); }
};

int ScriptedIndex() {
    // The lambda runs once, registering the standard adapters and then this reader, whose index is
    // the last one.
    static const int index = [] {
        RegisterStandardAdapters();
        TAdapters::RegisterAdapter(AdapterClass<TScriptedReader>("TScriptedReader"));
        return TAdapters::Count() - 1;
    }();
    return index;
}

class ConnectedRunTest : public ::testing::Test {
protected:
    ConnectedRunTest() : Run(View, PHP) {
        PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        Run.SkeletonFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/template.php";
        View.NoDB = false;
        View.AdapterIndex = ScriptedIndex();
        // The global script is reset for every test, so calls from an earlier test cannot leak in.
        Script = TScript();
    }
    TFakeView View;
    TPHPEngine PHP;
    TTemplateRun Run;
    TScopedScriptedDialogs Boxes;
};

TEST_F(ConnectedRunTest, FailuresDisconnectReleaseAndKeepWhatWasRead) {
    struct Case {
        const char* FailAt;
        size_t TablesKept;
        size_t Boxes;
    } cases[] = {
        {"SetConnectionString", 0, 0},
        {"Connect", 0, 1},
        {"GetTableNames", 0, 0},
        {"GetFields B", 1, 0},
        {"GetKeyFields C", 2, 0},
    };
    // TablesKept is the number of tables the model holds after the failure: failing on B's fields
    // keeps A, and failing on C's keys keeps A and B. Only the Connect failure shows a box.
    for (const auto& c : cases) {
        Script = TScript();
        Script.FailAt = c.FailAt;
        Boxes->Shown.clear();
        View.GenCode = "previous code";
        EXPECT_ANY_THROW(Run.ExecTemplate()) << c.FailAt;
        EXPECT_EQ(Script.Calls.back(), "Disconnect") << c.FailAt;
        EXPECT_EQ(std::count(Script.Calls.begin(), Script.Calls.end(), "Disconnect"), 1);
        EXPECT_EQ(Script.Alive, 0) << "the adapter is released";
        ASSERT_TRUE(View.Model);
        EXPECT_EQ(View.Model->Tables.size(), c.TablesKept) << c.FailAt;
        EXPECT_EQ(Boxes->Shown.size(), c.Boxes) << c.FailAt;
        EXPECT_TRUE(View.Messages.empty());
        EXPECT_EQ(View.Output, "");
        // After any failure, the generated code, output and messages stay as they were before the
        // run.
        EXPECT_EQ(View.GenCode, "previous code");
    }
    Script = TScript();
    Script.FailAt = "Connect";
    EXPECT_THROW(Run.ExecTemplate(), EAbort) << "a failed connect ends the run silently";
}

TEST_F(ConnectedRunTest, ErrorInsideTheRunStillDisconnects) {
    TPHPEngine broken;
    broken.ModuleFileName = "/nonexistent/plintor-php.so";
    TTemplateRun run(View, broken);
    run.SkeletonFileName = Run.SkeletonFileName;
    // The engine fails only after the database has been read, so the model holds all three tables
    // and the reader still disconnects.
    EXPECT_THROW(run.ExecTemplate(), EPHPEngineError);
    EXPECT_EQ(Script.Calls.back(), "Disconnect");
    EXPECT_EQ(Script.Alive, 0);
    EXPECT_EQ(View.Model->Tables.size(), 3u);

    Script = TScript();
    run.SkeletonFileName = "/nonexistent/template.php";
    EXPECT_THROW(run.ExecTemplate(), EFileError);
    EXPECT_EQ(Script.Calls.back(), "Disconnect");
}

TEST_F(ConnectedRunTest, CallOrderAndModelCodeAheadOfTheTemplate) {
    View.Template = "<?php echo implode(',', $DB->Tables()), ' ', $who; ?>";
    View.Rows = {{"who", "me"}};
    Run.ExecTemplate();
    EXPECT_EQ(Script.Calls,
              (std::vector<std::string>{"SetConnectionString", "Connect", "GetTableNames",
                                        "GetFields A", "GetKeyFields A", "GetFields B",
                                        "GetKeyFields B", "GetFields C", "GetKeyFields C",
                                        "Disconnect"}));
    EXPECT_EQ(View.Output, "A,B,C me");
    // GenCode is the model's generated code followed by the template text.
    EXPECT_EQ(View.GenCode, View.Model->GenerateModelCode(Run.SkeletonFileName) + View.Template);
    // View.Rows become model properties in name=value form.
    EXPECT_EQ(View.Model->Properties, (std::vector<std::string>{"who=me"}));
    EXPECT_EQ(View.Messages.size(), 2u);
}

TEST_F(ConnectedRunTest, RealFirebirdDatabaseEndToEnd) {
    TTempDir dir;
    CreateFirebirdDatabase(dir.File("shop.fdb"),
                           "create table CUSTOMER (ID integer not null primary key, "
                           "NAME varchar(40));\n"
                           "create table ORDERS (ID integer not null, LINE integer not null, "
                           "AMOUNT numeric(15,2), primary key (ID, LINE));\n"
                           "create view V_ORDERS as select ID from ORDERS;");
    RegisterStandardAdapters();
    View.AdapterIndex = 2; // TFirebird20Reader
    View.Connection = "Database=" + dir.File("shop.fdb") + ";UserName=SYSDBA;Password=pw";
    View.Template = "<?php foreach ($DB->Tables() as $t) { echo $t, '(', "
                    "implode(',', $DB->FieldNames($t)), ') key ', "
                    "implode(',', $DB->KeyFieldNames($t)), \"\\n\"; } ?>";
    Run.ExecTemplate();
    // A view has no primary key, so V_ORDERS lists no key fields.
    EXPECT_EQ(View.Output, "CUSTOMER(ID,NAME) key ID\nORDERS(ID,LINE,AMOUNT) key ID,LINE\n"
                           "V_ORDERS(ID) key \n");
    EXPECT_TRUE(Boxes->Shown.empty());
    ASSERT_EQ(View.Model->Tables.size(), 3u);
    // The NUMERIC(15,2) column reaches the model as DECIMAL with scale 2.
    EXPECT_EQ(View.Model->Tables[1]->Fields[2]->FieldType(), "DECIMAL");
    EXPECT_EQ(View.Model->Tables[1]->Fields[2]->Scale(), 2);
}

} // namespace
