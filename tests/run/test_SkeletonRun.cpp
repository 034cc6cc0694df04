// The shipped template.php, filled with model code, is valid PHP that templates can use.
#include "model/ModelU.h"
#include "run/PHPEngineU.h"
#include "tests/support/SchemaModel.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace {

class SkeletonRunTest : public ::testing::Test {
protected:
    SkeletonRunTest() {
        // The engine loads its PHP module from the test build directory, so every Run in this
        // fixture needs that module built next to the tests.
        PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        // Each test gets a fresh fixture, so a test that edits DB or its tables never affects the
        // next one.
        auto orders = std::make_unique<TTableInfo>("customer_orders");
        // Arguments are name, type, length, precision and scale, then a flag; AMOUNT's 15 and 2
        // come out as DECIMAL(15,2) in the Helpers test, and NOTE's length 30 as VARCHAR(30).
        orders->Fields.push_back(
            std::make_unique<TFieldInfo>("ORDER_ID", "INT64", 8, 0, 0, true));
        orders->Fields.push_back(
            std::make_unique<TFieldInfo>("NOTE", "VARCHAR", 30, 0, 0, false));
        orders->Fields.push_back(
            std::make_unique<TFieldInfo>("AMOUNT", "DECIMAL", 8, 15, 2, true));
        orders->Fields.push_back(std::make_unique<TFieldInfo>("CREATED", "TIMESTAMP", 8, 0, 0, false));
        // KeyFields is a list of its own, holding a separate copy of ORDER_ID; IsKeyField in the
        // Helpers test reports "key" for ORDER_ID and "-" for the three other columns.
        orders->KeyFields.push_back(
            std::make_unique<TFieldInfo>("ORDER_ID", "INT64", 8, 0, 0, true));
        DB.Tables.push_back(std::move(orders));
        // "EMPTY" has no columns, so Fields and KeyFields on it yield empty arrays, which the
        // first test counts as 0.
        DB.Tables.push_back(std::make_unique<TTableInfo>("EMPTY"));
        // Each row is "name=value"; the "=" row has an empty name and value, and the first test
        // runs with it without a fatal error.
        DB.Properties = {"Namespace=App\\Model", "="};
    }

    // The model code generated from the shipped template.php comes first and the template text is
    // appended, so the template already sees $DB, $Properties and one variable per property; the
    // engine's printed output is returned.
    std::string Run(const std::string& templateText) {
        return PHP.ExecuteCode(DB.GenerateModelCode(std::string(PLINTOR_TEST_BIN_DIR) +
                                                    "/template.php") +
                               templateText);
    }

    TPHPEngine PHP;
    TDBInfo DB;
};

TEST_F(SkeletonRunTest, ModelAndPropertiesReachTheTemplate) {
    // Tables come back in insertion order, Namespace arrives both as a variable and as a
    // $Properties entry, and an unknown table yields 0 fields instead of an error.
    EXPECT_EQ(Run("<?php echo implode(',', $DB->Tables()), '|', $Namespace, '|', "
                  "$Properties['Namespace'], '|', count($DB->Fields('customer_orders')), '|', "
                  "count($DB->KeyFields('EMPTY')), '|', count($DB->Fields('nope')); ?>"),
              "customer_orders,EMPTY|App\\Model|App\\Model|4|0|0");
    // Checked after the output, to confirm the lookup of the unknown table did not end the run
    // fatally.
    EXPECT_FALSE(PHP.LastRunFatal());
}

TEST_F(SkeletonRunTest, Helpers) {
    // Expected mappings: INT64 gives BIGINT, int and long long; VARCHAR of length 30 gives
    // VARCHAR(30); DECIMAL 15,2 gives float and double; TIMESTAMP falls back to string. PascalCase
    // turns "customer_orders" into "CustomerOrders", while CamelCase turns "ORDER_ID" into
    // "orderId" and leaves "orderId" as it is.
    EXPECT_EQ(Run("<?php foreach ($DB->Fields('customer_orders') as $f) {"
                  " echo $f['NAME'], ':', $DB->SqlType($f), ':', $DB->PhpType($f), ':',"
                  " $DB->CppType($f), ':', $DB->IsKeyField('customer_orders', $f) ? 'key' : '-', ';';"
                  "} echo $DB->PascalCase('customer_orders'), ' ', $DB->CamelCase('ORDER_ID'), ' ',"
                  " $DB->CamelCase('orderId'), ' ', implode(',', $DB->KeyFieldNames('customer_orders'));"
                  " ?>"),
              "ORDER_ID:BIGINT:int:long long:key;NOTE:VARCHAR(30):string:std::string:-;"
              "AMOUNT:DECIMAL(15,2):float:double:-;CREATED:TIMESTAMP:string:std::string:-;"
              "CustomerOrders orderId orderId ORDER_ID");
}

TEST_F(SkeletonRunTest, OddPropertyNamesReachTheTemplateAsData) {
    // Replaces the fixture's rows; each splits at "=", so the second yields the name "x';echo
    // 'injected';$y" with the value "quoted".
    DB.Properties = {"my prop=spaced", "x';echo 'injected';$y=quoted", "ok=plain"};
    // ${'my prop'} reads a variable whose name is no PHP identifier, and the escaped \$ stops PHP
    // from interpolating $y in the double-quoted key; the output has no "injected", so no name was
    // executed as code.
    EXPECT_EQ(Run("<?php echo ${'my prop'}, '|', $Properties[\"x';echo 'injected';\\$y\"], '|', "
                  "$ok; ?>"),
              "spaced|quoted|plain");
    EXPECT_FALSE(PHP.LastRunFatal());
}

TEST_F(SkeletonRunTest, TypesOfPostgreSQLAndSQLite) {
    // Each case builds a one-column table and expects "SqlType:PhpType:CppType": VARCHAR of length
    // 0 prints no "(0)", NUMERIC 15,2 prints as DECIMAL(15,2), and an empty or unknown type falls
    // back to string and std::string.
    struct Case {
        const char* Type;
        int Length, Precision, Scale;
        const char* Expected; // SqlType:PhpType:CppType
    } cases[] = {
        {"BOOLEAN", 1, 0, 0, "BOOLEAN:bool:bool"},
        {"UUID", 16, 0, 0, "UUID:string:std::string"},
        {"JSONB", 0, 0, 0, "JSONB:string:std::string"},
        {"BIGINT", 8, 0, 0, "BIGINT:int:long long"},
        {"INT8", 8, 0, 0, "INT8:int:long long"},
        {"DOUBLE PRECISION", 8, 0, 0, "DOUBLE PRECISION:float:double"},
        {"REAL", 4, 0, 0, "REAL:float:double"},
        {"INTEGER[]", 0, 0, 0, "INTEGER[]:string:std::string"},
        {"VARCHAR", 0, 0, 0, "VARCHAR:string:std::string"},
        {"VARCHAR", 30, 0, 0, "VARCHAR(30):string:std::string"},
        {"NUMERIC", 0, 15, 2, "DECIMAL(15,2):float:double"},
        // SQLite's declared types by their affinity.
        {"UNSIGNED BIG INT", 0, 0, 0, "UNSIGNED BIG INT:int:long long"},
        {"MEDIUMINT", 0, 0, 0, "MEDIUMINT:int:int"},
        {"FLOATING POINT", 0, 0, 0, "FLOATING POINT:float:double"},
        {"CLOB", 0, 0, 0, "CLOB:string:std::string"},
        {"", 0, 0, 0, ":string:std::string"},
        // MySQL's POINT is no integer.
        {"POINT", 0, 0, 0, "POINT:string:std::string"},
    };
    for (const auto& c : cases) {
        // Clearing the fixture's tables leaves T as the only table, so Fields('T')[0] is always
        // this case's column C.
        DB.Tables.clear();
        auto t = std::make_unique<TTableInfo>("T");
        t->Fields.push_back(std::make_unique<TFieldInfo>("C", c.Type, c.Length, c.Precision,
                                                         c.Scale, false));
        DB.Tables.push_back(std::move(t));
        // The type is streamed on failure to name the failing case.
        EXPECT_EQ(Run("<?php $f = $DB->Fields('T')[0]; echo $DB->SqlType($f), ':', "
                      "$DB->PhpType($f), ':', $DB->CppType($f); ?>"),
                  c.Expected)
            << c.Type;
    }
}

// What templates see of the richer model through the shipped skeleton, as JSON.
TEST_F(SkeletonRunTest, RicherModelAsTemplatesSeeIt) {
    // Tables[0] is the fixture's customer_orders; Fields[0] is ORDER_ID and Fields[1] is NOTE.
    TTableInfo& orders = *DB.Tables[0];
    TFieldDetails& id = orders.Fields[0]->Details;
    id.AutoIncrement = true;
    id.Kind = "bigint";
    id.Unsigned = true;
    // Quotes, $id, {$x}, a backslash, a marker-like text, CR LF and a non-ASCII letter must all
    // come back unchanged in the first case's JSON, so the generated code has to carry the comment
    // as data.
    id.Comment = "It's \"the\" key: $id \\ {$x} /**TABLES**/ \r\nä";
    orders.Fields[1]->SetFieldType("ENUM");
    orders.Fields[1]->Details.Default = "'it''s'";
    orders.Fields[1]->Details.EnumValues = {"a,b", "c'd"};
    orders.Fields[1]->Details.Kind = "enum";
    orders.Comment = std::string("Orders\0with a NUL", 17);
    // FK_A names no actions and reads back NO ACTION for both; the expected JSON lists FK_A before
    // fk_b, the reverse of insertion order.
    orders.ForeignKeys = {{"fk_b", {"ORDER_ID", "NOTE"}, "EMPTY", {"B", "A"}, kCascade, kSetNull},
                          {"FK_A", {"ORDER_ID"}, "customer_orders", {"ORDER_ID"}}};
    // Entries are name, columns, unique and primary; "ix" omits both flags, which read false, and
    // is expected ahead of "PK".
    orders.Indexes = {{"PK", {"ORDER_ID"}, true, true}, {"ix", {"lower(NOTE)"}}};
    auto view = std::make_unique<TTableInfo>("V");
    view->IsView = true;
    view->Fields.push_back(std::make_unique<TFieldInfo>("X", "INTEGER", 4, 0, 0, false));
    // The view's foreign key has an empty name, which References('EMPTY') reports as "V." after
    // the "customer_orders.fk_b" entry.
    view->ForeignKeys = {{"", {"X"}, "EMPTY", {"B"}}};
    DB.Tables.push_back(std::move(view));

    // Each expression's value, as JSON, must match what TemplateSees returns for DB; the last case
    // expects "unsigned long long" for the unsigned bigint, ENUM('a,b','c''d') with doubled quotes
    // for the enum, and kind "integer" for the view's column though no kind was set.
    struct Case {
        const char* Expression;
        std::string Json;
    } cases[] = {
        {"array_slice($DB->Fields('customer_orders')[0], 6)",
         R"j({"DEFAULT":null,"AUTO_INCREMENT":true,"COMMENT":"It's \"the\" key: $id \\ {$x} )j"
         R"j(/**TABLES**/ \r\nä","ENUM":[],"UNSIGNED":true,"KIND":"bigint"})j"},
        // A key column has its column's details, after its own entries.
        {"array_keys($DB->KeyFields('customer_orders')[0])",
         R"j(["NAME","TYPE","LENGTH","SCALE","NOT NULL","DEFAULT","AUTO_INCREMENT","COMMENT",)j"
         R"j("ENUM","UNSIGNED","KIND"])j"},
        {"$DB->KeyFields('customer_orders')[0]['AUTO_INCREMENT']", "true"},
        {"array_slice($DB->Fields('customer_orders')[1], 6)",
         R"j({"DEFAULT":"'it''s'","AUTO_INCREMENT":false,"COMMENT":"","ENUM":["a,b","c'd"],)j"
         R"j("UNSIGNED":false,"KIND":"enum"})j"},
        // No details read: the empty values.
        {"array_slice($DB->Fields('customer_orders')[3], 6)",
         R"j({"DEFAULT":null,"AUTO_INCREMENT":false,"COMMENT":"","ENUM":[],"UNSIGNED":false,)j"
         R"j("KIND":"other"})j"},
        {"[$DB->IsView('V'), $DB->IsView('customer_orders'), $DB->IsView('nope')]",
         "[true,false,false]"},
        {"[$DB->TableComment('customer_orders'), $DB->TableComment('V'), $DB->TableComment('x')]",
         R"j(["Orders\u0000with a NUL","",""])j"},
        {"$DB->ForeignKeys('customer_orders')",
         R"j([{"NAME":"FK_A","COLUMNS":["ORDER_ID"],"REF_TABLE":"customer_orders",)j"
         R"j("REF_COLUMNS":["ORDER_ID"],"ON_UPDATE":"NO ACTION","ON_DELETE":"NO ACTION"},)j"
         R"j({"NAME":"fk_b","COLUMNS":["ORDER_ID","NOTE"],"REF_TABLE":"EMPTY",)j"
         R"j("REF_COLUMNS":["B","A"],"ON_UPDATE":"CASCADE","ON_DELETE":"SET NULL"}])j"},
        {"array_map(function ($r) { return $r['TABLE'] . '.' . $r['NAME']; }, "
         "$DB->References('EMPTY'))",
         R"j(["customer_orders.fk_b","V."])j"},
        {"$DB->References('customer_orders')",
         R"j([{"NAME":"FK_A","COLUMNS":["ORDER_ID"],"REF_TABLE":"customer_orders",)j"
         R"j("REF_COLUMNS":["ORDER_ID"],"ON_UPDATE":"NO ACTION","ON_DELETE":"NO ACTION",)j"
         R"j("TABLE":"customer_orders"}])j"},
        {"$DB->Indexes('customer_orders')",
         R"j([{"NAME":"ix","COLUMNS":["lower(NOTE)"],"UNIQUE":false,"PRIMARY":false},)j"
         R"j({"NAME":"PK","COLUMNS":["ORDER_ID"],"UNIQUE":true,"PRIMARY":true}])j"},
        {"[$DB->ForeignKeys('nope'), $DB->References('nope'), $DB->Indexes('nope'), "
         "$DB->Indexes('V')]",
         "[[],[],[],[]]"},
        {"[$DB->CppType($DB->Fields('customer_orders')[0]), "
         "$DB->PhpType($DB->Fields('customer_orders')[0]), "
         "$DB->SqlType($DB->Fields('customer_orders')[1]), $DB->Kind($DB->Fields('V')[0])]",
         R"j(["unsigned long long","int","ENUM('a,b','c''d')","integer"])j"},
    };
    // The expression is streamed on failure to name the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(TemplateSees(DB, c.Expression), c.Json) << c.Expression;
}

TEST_F(SkeletonRunTest, TemplateStartingWithPlainText) {
    // PHP drops the one line break right after "?>".
    EXPECT_EQ(Run("Tables: <?= count($DB->Tables()) ?>\nnext"), "Tables: 2next");
}

} // namespace
