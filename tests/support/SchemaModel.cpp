#include "tests/support/SchemaModel.h"

#include "run/PHPEngineU.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <vector>

void ReadModel(IDBInfoReader& reader, TDBInfo& model) {
    std::vector<std::string> names;
    reader.GetTableNames(names);
    for (const auto& name : names) {
        auto table = std::make_unique<TTableInfo>(name);
        reader.GetFields(name, table->Fields);
        reader.GetKeyFields(name, table->KeyFields);
        model.Tables.push_back(std::move(table));
    }
    reader.GetSchemaDetails(model.Tables);
}

std::string TemplateSees(const TDBInfo& model, const std::string& expression) {
    TPHPEngine php;
    php.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
    std::vector<std::string> problems;
    php.HandleErrors = true;
    php.OnScriptError = [&](TPHPEngine&, const std::string& text, int, const std::string&, int line) {
        problems.push_back(text + " (line " + std::to_string(line) + ")");
    };
    const std::string output = php.ExecuteCode(
        model.GenerateModelCode(std::string(PLINTOR_TEST_BIN_DIR) + "/template.php") +
        "<?php echo json_encode(" + expression +
        ", JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_PRESERVE_ZERO_FRACTION); ?>");
    for (const auto& problem : problems)
        ADD_FAILURE() << expression << ": " << problem;
    return output;
}
