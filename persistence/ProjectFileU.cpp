#include "persistence/ProjectFileU.h"

#include "dialogs/DialogsU.h"
#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"

#include <sys/stat.h>

namespace {

template <typename T, std::string T::*Member> TPublishedProperty StringProperty(const char* name) {
    return {name, TPublishedProperty::pkString,
            [](const TCustomXMLObject& o) -> TPropertyValue {
                return static_cast<const T&>(o).*Member;
            },
            [](TCustomXMLObject& o, const TPropertyValue& v) {
                static_cast<T&>(o).*Member = std::get<std::string>(v);
            }};
}

template <typename T, bool T::*Member> TPublishedProperty BooleanProperty(const char* name) {
    return {name, TPublishedProperty::pkBoolean,
            [](const TCustomXMLObject& o) -> TPropertyValue {
                return static_cast<const T&>(o).*Member;
            },
            [](TCustomXMLObject& o, const TPropertyValue& v) {
                static_cast<T&>(o).*Member = std::get<bool>(v);
            }};
}

TPublishedProperty StoredWhen(TPublishedProperty property,
                              bool (*stored)(const TCustomXMLObject&)) {
    property.Stored = stored;
    return property;
}

} // namespace

TProjectFile::TProjectFile() { Storage().NewFileMode = 0600; }

TProjectFile::TProjectFile(const std::string& fileName) : TProjectFile() {
    AssignFileName(fileName);
}

const std::vector<TPublishedProperty>& TProjectFile::PublishedProperties() const {
    static const std::vector<TPublishedProperty> properties{
        StringProperty<TProjectFile, &TProjectFile::Properties>("Properties"),
        BooleanProperty<TProjectFile, &TProjectFile::DisconnectedMode>("DisconnectedMode"),
        StringProperty<TProjectFile, &TProjectFile::TemplateCode>("TemplateCode"),
        StringProperty<TProjectFile, &TProjectFile::AdapterName>("AdapterName"),
        StringProperty<TProjectFile, &TProjectFile::ConnectionString>("ConnectionString"),
        BooleanProperty<TProjectFile, &TProjectFile::AutoSaveOutput>("AutoSaveOutput"),
        StringProperty<TProjectFile, &TProjectFile::AutoSaveToFile>("AutoSaveToFile"),
        StoredWhen(StringProperty<TProjectFile, &TProjectFile::OutputFolder>("OutputFolder"),
                   [](const TCustomXMLObject& o) {
                       return !static_cast<const TProjectFile&>(o).OutputFolder.empty();
                   }),
        StoredWhen(StringProperty<TProjectFile, &TProjectFile::LineBreaks>("LineBreaks"),
                   [](const TCustomXMLObject& o) {
                       return static_cast<const TProjectFile&>(o).LineBreaks == "LF";
                   }),
        StoredWhen(StringProperty<TProjectFile, &TProjectFile::SchemaFile>("SchemaFile"),
                   [](const TCustomXMLObject& o) {
                       return !static_cast<const TProjectFile&>(o).SchemaFile.empty();
                   }),
        StoredWhen(StringProperty<TProjectFile, &TProjectFile::TableFilter>("TableFilter"),
                   [](const TCustomXMLObject& o) {
                       return !static_cast<const TProjectFile&>(o).TableFilter.empty();
                   }),
        StoredWhen(
            BooleanProperty<TProjectFile, &TProjectFile::NoViews>("NoViews"),
            [](const TCustomXMLObject& o) { return static_cast<const TProjectFile&>(o).NoViews; }),
    };
    return properties;
}

// One pass does both replacements: neither can create a match for the other.
std::string EncodeTemplateCode(const std::string& text) {
    size_t extra = 0;
    for (char c : text)
        extra += (c == '<' || c == '>') ? 3 : 0;
    std::string out(text.size() + extra, '\0');
    char* w = out.data();
    for (char c : text) {
        if (c == '<' || c == '>') {
            *w++ = '&';
            *w++ = c == '<' ? 'l' : 'g';
            *w++ = 't';
            *w++ = ';';
        } else {
            *w++ = c;
        }
    }
    return out;
}

std::string DecodeTemplateCode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    for (size_t q; (q = text.find('&', p)) != std::string::npos;) {
        out.append(text, p, q - p);
        if (text.compare(q, 4, "&lt;") == 0) {
            out += '<';
            p = q + 4;
        } else if (text.compare(q, 4, "&gt;") == 0) {
            out += '>';
            p = q + 4;
        } else {
            out += '&';
            p = q + 1;
        }
    }
    out.append(text, p, std::string::npos);
    return out;
}

void SaveProjectToFile(const IProjectView& view, const std::string& fileName) {
    TProjectFile project;
    std::string writeError;
    project.Storage().OnError = [&](const std::string& message) { writeError = message; };

    std::string properties;
    for (const auto& line : view.PropertyLines())
        properties += line + "\r\n";
    project.Properties = properties;
    project.TemplateCode = EncodeTemplateCode(view.TemplateText());
    project.AdapterName = view.AdapterText();
    project.ConnectionString = view.ConnectionString();
    project.DisconnectedMode = view.NoDBMode();
    project.AutoSaveOutput = view.AutoSaveOutput();
    project.AutoSaveToFile = view.AutoSaveFileName();
    project.OutputFolder = view.OutputFolder();
    project.LineBreaks = view.LineBreaksLF() ? "LF" : "CRLF";
    project.SchemaFile = view.SchemaFile();
    project.TableFilter = view.TableFilter();
    project.NoViews = view.NoViews();
    project.SaveToFile(fileName);

    const std::string& target = project.Storage().FullFileName();
    if (project.Storage().ReadOnly())
        throw EFileError("Cannot write file \"" + target + "\". The file is read-only");
    if (!writeError.empty())
        throw EFileError(writeError);
}

void LoadProjectFromFile(IProjectView& view, const std::string& fileName) {
    TProjectFile project(fileName);
    project.Load();

    view.SetPropertyLines(SplitLines(project.Properties));
    view.SetTemplateText(DecodeTemplateCode(project.TemplateCode));
    int selected = IndexOfText(view.AdapterNames(), project.AdapterName);
    if (selected < 0) {
        Dialogs().ShowInformation("Warning: Database adapter not found. Default keept");
        selected = 0;
    }
    view.SelectAdapter(selected);
    view.SetProjectName(fileName);
    view.SetConnectionString(project.ConnectionString);
    view.SetAutoSaveOutput(project.AutoSaveOutput);
    view.SetAutoSaveFileName(project.AutoSaveToFile);
    view.SetNoDBMode(project.DisconnectedMode);
    view.SetOutputFolder(project.OutputFolder);
    view.SetLineBreaksLF(SameAscii(project.LineBreaks, "LF"));
    view.SetSchemaFile(project.SchemaFile);
    view.SetTableFilter(project.TableFilter);
    view.SetNoViews(project.NoViews);
    view.AdaptersChange();
    view.NoDBModeClick();
}
