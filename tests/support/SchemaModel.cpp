/*
 * Builds schema models from a connected reader and turns them into the model code of template.php.
 * TemplateSees runs that code through the real PHP engine with a JSON-printing expression
 * appended. ExpectBulkMatchesPerTable compares the code of a model read table by table with one
 * read at once, using FirstDifference to point at the first differing line. ReadModel fills one
 * model per call and is also the per-table reference for the comparison.
 */
#include "tests/support/SchemaModel.h"

#include "run/PHPEngineU.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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
    // The details come after every table is in, since GetSchemaDetails is handed the whole table
    // list in one call.
    reader.GetSchemaDetails(model.Tables);
}

std::string TemplateSees(const TDBInfo& model, const std::string& expression) {
    TPHPEngine php;
    php.ModuleFileName = std::string(PLINTOR_TEST_BIN_DIR) + "/plintor-php.so";
    std::vector<std::string> problems;
    php.HandleErrors = true;
    // Errors are collected rather than failing at once, so every problem of one expression is
    // reported, each tagged with the expression by the loop after the run.
    php.OnScriptError = [&](TPHPEngine&, const std::string& text, int, const std::string&, int line) {
        problems.push_back(text + " (line " + std::to_string(line) + ")");
    };
    // The appended PHP block runs after the model code in the same execution, so $DB is in scope;
    // the returned output is everything the run printed.
    const std::string output = php.ExecuteCode(
        model.GenerateModelCode(std::string(PLINTOR_TEST_BIN_DIR) + "/template.php") +
        "<?php echo json_encode(" + expression +
        ", JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_PRESERVE_ZERO_FRACTION); ?>");
    for (const auto& problem : problems)
        ADD_FAILURE() << expression << ": " << problem;
    return output;
}

namespace {

// Where two texts first differ, with the line there from both; empty when they are the same.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual)
        return std::string();
    // With both ranges given, mismatch stops at the end of the shorter text, so when one text is a
    // prefix of the other, at is the shorter length.
    const size_t at =
        size_t(std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end())
                   .first -
               expected.begin());
    // Searching back from at - 1 finds the newline before the differing byte; for "ab\ncd" against
    // "ab\nce", at is 4, newline 2, begin 3, and the lines shown are "cd" and "ce". at == 0 is set
    // apart because at - 1 would wrap.
    const size_t newline = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    auto line = [begin](const std::string& text) {
        // With no newline after begin, find gives npos and substr takes the rest of the text.
        return text.substr(begin, text.find('\n', begin) - begin);
    };
    std::ostringstream out;
    out << "at byte " << at << " of " << expected.size() << " (table by table) and "
        << actual.size() << " (at once):\n  table by table: " << line(expected)
        << "\n  at once:        " << line(actual);
    return out.str();
}

std::string ModelCode(const TDBInfo& model) {
    return model.GenerateModelCode(std::string(PLINTOR_TEST_BIN_DIR) + "/template.php");
}

} // namespace

size_t ExpectBulkMatchesPerTable(IDBInfoReader& reader) {
    TDBInfo perTable;
    ReadModel(reader, perTable);
    std::vector<std::string> names;
    for (const auto& table : perTable.Tables)
        names.push_back(table->TableName());

    // The second pass needs its own reference holding only the even-indexed tables (0, 2, 4, ...),
    // since perTable holds them all.
    for (const bool everyOther : {false, true}) {
        SCOPED_TRACE(everyOther ? "every other table" : "all tables");
        TDBInfo expected, atOnce;
        for (size_t i = 0; i < names.size(); ++i) {
            if (everyOther && i % 2 == 1)
                continue;
            // These tables carry only their names, so whatever fields they end up with come from
            // GetAllFields.
            atOnce.Tables.push_back(std::make_unique<TTableInfo>(names[i]));
            if (everyOther) {
                expected.Tables.push_back(std::make_unique<TTableInfo>(names[i]));
                reader.GetFields(names[i], expected.Tables.back()->Fields);
                reader.GetKeyFields(names[i], expected.Tables.back()->KeyFields);
            }
        }
        if (everyOther)
            reader.GetSchemaDetails(expected.Tables);
        // A false return fails the test, but the comparison still runs.
        EXPECT_TRUE(reader.GetAllFields(atOnce.Tables)) << "the adapter reads no schema at once";
        reader.GetSchemaDetails(atOnce.Tables);
        const std::string difference =
            FirstDifference(ModelCode(everyOther ? expected : perTable), ModelCode(atOnce));
        EXPECT_EQ(difference, "") << "the model code differs";
    }
    // Counts all tables, including those the second pass skipped.
    return names.size();
}
