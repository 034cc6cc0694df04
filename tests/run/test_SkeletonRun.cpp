// The shipped template.php, filled with model code, is valid PHP that templates can use.
#include "model/ModelU.h"
#include "run/PHPEngineU.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace {

class SkeletonRunTest : public ::testing::Test {
protected:
    SkeletonRunTest() {
        PHP.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
        auto orders = std::make_unique<TTableInfo>("customer_orders");
        orders->Fields.push_back(
            std::make_unique<TFieldInfo>("ORDER_ID", "INT64", 8, 0, 0, true));
        orders->Fields.push_back(
            std::make_unique<TFieldInfo>("NOTE", "VARCHAR", 30, 0, 0, false));
        orders->Fields.push_back(
            std::make_unique<TFieldInfo>("AMOUNT", "DECIMAL", 8, 15, 2, true));
        orders->Fields.push_back(std::make_unique<TFieldInfo>("CREATED", "TIMESTAMP", 8, 0, 0, false));
        orders->KeyFields.push_back(
            std::make_unique<TFieldInfo>("ORDER_ID", "INT64", 8, 0, 0, true));
        DB.Tables.push_back(std::move(orders));
        DB.Tables.push_back(std::make_unique<TTableInfo>("EMPTY"));
        DB.Properties = {"Namespace=App\\Model", "="};
    }

    std::string Run(const std::string& templateText) {
        return PHP.ExecuteCode(DB.GenerateModelCode(std::string(PLINTOR_TEST_BIN_DIR) +
                                                    "/template.php") +
                               templateText);
    }

    TPHPEngine PHP;
    TDBInfo DB;
};

TEST_F(SkeletonRunTest, ModelAndPropertiesReachTheTemplate) {
    EXPECT_EQ(Run("<?php echo implode(',', $DB->Tables()), '|', $Namespace, '|', "
                  "$Properties['Namespace'], '|', count($DB->Fields('customer_orders')), '|', "
                  "count($DB->KeyFields('EMPTY')), '|', count($DB->Fields('nope')); ?>"),
              "customer_orders,EMPTY|App\\Model|App\\Model|4|0|0");
    EXPECT_FALSE(PHP.LastRunFatal());
}

TEST_F(SkeletonRunTest, Helpers) {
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
    DB.Properties = {"my prop=spaced", "x';echo 'injected';$y=quoted", "ok=plain"};
    EXPECT_EQ(Run("<?php echo ${'my prop'}, '|', $Properties[\"x';echo 'injected';\\$y\"], '|', "
                  "$ok; ?>"),
              "spaced|quoted|plain");
    EXPECT_FALSE(PHP.LastRunFatal());
}

TEST_F(SkeletonRunTest, TypesOfPostgreSQLAndSQLite) {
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
        DB.Tables.clear();
        auto t = std::make_unique<TTableInfo>("T");
        t->Fields.push_back(std::make_unique<TFieldInfo>("C", c.Type, c.Length, c.Precision,
                                                         c.Scale, false));
        DB.Tables.push_back(std::move(t));
        EXPECT_EQ(Run("<?php $f = $DB->Fields('T')[0]; echo $DB->SqlType($f), ':', "
                      "$DB->PhpType($f), ':', $DB->CppType($f); ?>"),
                  c.Expected)
            << c.Type;
    }
}

TEST_F(SkeletonRunTest, TemplateStartingWithPlainText) {
    // PHP drops the one line break right after "?>".
    EXPECT_EQ(Run("Tables: <?= count($DB->Tables()) ?>\nnext"), "Tables: 2next");
}

} // namespace
