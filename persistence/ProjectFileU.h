// The project file: everything the main window needs to resume one piece of work.
#pragma once

#include "persistence/XMLObjects.h"

#include <string>
#include <vector>

class TProjectFile : public TXMLObject {
public:
    // A project file may hold a connection password: a new file is readable by its owner only.
    TProjectFile();
    // Remembers the name and reads the properties from that file (a missing file is no error).
    explicit TProjectFile(const std::string& fileName);

    const char* ClassName() const override { return "TProjectFile"; }
    const std::vector<TPublishedProperty>& PublishedProperties() const override;

    // The published properties, in their stored order.
    std::string Properties;
    bool DisconnectedMode = false;
    std::string TemplateCode;
    std::string AdapterName;
    std::string ConnectionString;
    bool AutoSaveOutput = false;
    std::string AutoSaveToFile;
    // Settings added later, each written only when it differs from the behaviour of a project
    // without it, so such projects stay byte for byte what they were: the folder plintor_file()
    // writes into, and "LF" where every text the run builds and saves breaks lines with LF.
    std::string OutputFolder;
    std::string LineBreaks = "CRLF";
    // The schema snapshot connected runs read in place of the database (relative: to the
    // project file's folder), the table filter ("A*,B,!X*") and whether views are left out.
    std::string SchemaFile;
    std::string TableFilter;
    bool NoViews = false;
};

// The window's controls that a project is saved from and loaded into.
class IProjectView {
public:
    virtual ~IProjectView() = default;

    // Properties: the rows as "key=value" lines; none when the inspector holds no property.
    virtual std::vector<std::string> PropertyLines() const = 0;
    virtual void SetPropertyLines(const std::vector<std::string>& lines) = 0;
    // Code.
    virtual std::string TemplateText() const = 0;
    virtual void SetTemplateText(const std::string& text) = 0;
    // cboAdapters: the shown text, the entries, the selection.
    virtual std::string AdapterText() const = 0;
    virtual std::vector<std::string> AdapterNames() const = 0;
    virtual void SelectAdapter(int index) = 0;
    // edtConnectionString, chkNoDBMode, chkAutoSaveOutput, AutoSaveFilenameEdit.
    virtual std::string ConnectionString() const = 0;
    virtual void SetConnectionString(const std::string& text) = 0;
    virtual bool NoDBMode() const = 0;
    virtual void SetNoDBMode(bool on) = 0;
    virtual bool AutoSaveOutput() const = 0;
    virtual void SetAutoSaveOutput(bool on) = 0;
    virtual std::string AutoSaveFileName() const = 0;
    virtual void SetAutoSaveFileName(const std::string& name) = 0;
    // edtOutputFolder: the folder of generated files as entered ("" when none).
    virtual std::string OutputFolder() const = 0;
    virtual void SetOutputFolder(const std::string& folder) = 0;
    // cboLineBreaks: true for LF, false for CR LF.
    virtual bool LineBreaksLF() const = 0;
    virtual void SetLineBreaksLF(bool on) = 0;
    // The schema snapshot as entered ("" reads the database), the table filter as stored, and
    // whether views are left out.
    virtual std::string SchemaFile() const = 0;
    virtual void SetSchemaFile(const std::string& fileName) = 0;
    virtual std::string TableFilter() const = 0;
    virtual void SetTableFilter(const std::string& filter) = 0;
    virtual bool NoViews() const = 0;
    virtual void SetNoViews(bool on) = 0;
    // FProjectFileName and the caption.
    virtual void SetProjectName(const std::string& fileName) = 0;
    // cboAdaptersChange and chkNoDBModeClick.
    virtual void AdaptersChange() = 0;
    virtual void NoDBModeClick() = 0;
};

// "<" becomes "&lt;", then ">" becomes "&gt;" (the template as a project stores it).
std::string EncodeTemplateCode(const std::string& text);
// "&lt;" becomes "<", then "&gt;" becomes ">".
std::string DecodeTemplateCode(const std::string& text);

// Writes the window's project to the file. A file that cannot be written (read-only, no folder,
// no space) throws EFileError naming the file and the reason; the old file stays whole. A target
// that breaks the XML reading rules throws EXMLError before anything is written. A new project
// file is readable by its owner only.
void SaveProjectToFile(const IProjectView& view, const std::string& fileName);

// Loads the project file into the window. A file that cannot be read or parsed throws before the
// window changes; a file name that names no file gives an empty project under that name.
void LoadProjectFromFile(IProjectView& view, const std::string& fileName);
