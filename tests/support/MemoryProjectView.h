// A window of project controls held in memory, for tests, fuzzing and benchmarks.
#pragma once

#include "persistence/ProjectFileU.h"

#include <string>
#include <vector>

// Only the property lines and the template text keep what is set. The adapter is fixed at
// "TInterbaseReader", the connection string and auto-save file name are empty, no-database mode is
// on, and every other setter and event does nothing. A project saved and loaded through it
// therefore carries just those two values.
class TMemoryProjectView : public IProjectView {
public:
    // Starts with one property, so that a save has a property line to write.
    std::vector<std::string> Lines{"a=1"};
    std::string Template;
    std::vector<std::string> PropertyLines() const override { return Lines; }
    void SetPropertyLines(const std::vector<std::string>& lines) override { Lines = lines; }
    std::string TemplateText() const override { return Template; }
    void SetTemplateText(const std::string& text) override { Template = text; }
    std::string AdapterText() const override { return "TInterbaseReader"; }
    std::vector<std::string> AdapterNames() const override {
        return {"TInterbaseReader", "TMySQLReader", "TFirebird20Reader"};
    }
    void SelectAdapter(int) override {}
    std::string ConnectionString() const override { return ""; }
    void SetConnectionString(const std::string&) override {}
    bool NoDBMode() const override { return true; }
    void SetNoDBMode(bool) override {}
    bool AutoSaveOutput() const override { return false; }
    void SetAutoSaveOutput(bool) override {}
    std::string AutoSaveFileName() const override { return ""; }
    void SetAutoSaveFileName(const std::string&) override {}
    void SetProjectName(const std::string&) override {}
    void AdaptersChange() override {}
    void NoDBModeClick() override {}
};
