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

TEST_F(SkeletonRunTest, TemplateStartingWithPlainText) {
    // PHP drops the one line break right after "?>".
    EXPECT_EQ(Run("Tables: <?= count($DB->Tables()) ?>\nnext"), "Tables: 2next");
}

} // namespace
