/*
 * Saves and loads a project through a TProjectFile, whose published properties name each field its
 * storage reads and writes, and moves the values between it and an IProjectView. The template is
 * stored with "<" and ">" written as "&lt;" and "&gt;" by EncodeTemplateCode and turned back by
 * DecodeTemplateCodeInPlace. Both work sixteen bytes at a time where SSE2 is available and byte by
 * byte for the rest. SaveProjectToFile fills a fresh project from the view and reports a read-only
 * target or a storage error as EFileError. LoadProjectFromFile parses the file once, sets the
 * view's fields, and calls AdaptersChange and NoDBModeClick last.
 */
#include "persistence/ProjectFileU.h"

#include "dialogs/DialogsU.h"
#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"

#include <cstring>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Builds the descriptor of a string member. Besides the copying getter and setter, it gives a
// setter that moves the value in, a getter returning a reference, and a getter that moves the
// member's string out, leaving the member moved-from; the fifth slot is left null.
template <typename T, std::string T::*Member> TPublishedProperty StringProperty(const char* name) {
    return {name,
            TPublishedProperty::pkString,
            [](const TCustomXMLObject& o) -> TPropertyValue {
                return static_cast<const T&>(o).*Member;
            },
            [](TCustomXMLObject& o, const TPropertyValue& v) {
                static_cast<T&>(o).*Member = std::get<std::string>(v);
            },
            nullptr,
            [](TCustomXMLObject& o, TPropertyValue&& v) {
                static_cast<T&>(o).*Member = std::get<std::string>(std::move(v));
            },
            [](const TCustomXMLObject& o) -> const std::string& {
                return static_cast<const T&>(o).*Member;
            },
            [](TCustomXMLObject& o) { return std::move(static_cast<T&>(o).*Member); }};
}

// Booleans get only the copying getter and setter.
template <typename T, bool T::*Member> TPublishedProperty BooleanProperty(const char* name) {
    return {name, TPublishedProperty::pkBoolean,
            [](const TCustomXMLObject& o) -> TPropertyValue {
                return static_cast<const T&>(o).*Member;
            },
            [](TCustomXMLObject& o, const TPropertyValue& v) {
                static_cast<T&>(o).*Member = std::get<bool>(v);
            }};
}

// The predicate decides, per object, whether the property is stored; the rest of the descriptor is
// unchanged.
TPublishedProperty StoredWhen(TPublishedProperty property,
                              bool (*stored)(const TCustomXMLObject&)) {
    property.Stored = stored;
    return property;
}

} // namespace

// Every TProjectFile, including one made through the file-name constructor, which delegates here,
// gets NewFileMode 0600 before anything is saved.
TProjectFile::TProjectFile() { Storage().NewFileMode = 0600; }

TProjectFile::TProjectFile(const std::string& fileName) : TProjectFile() {
    AssignFileName(fileName);
}

const std::vector<TPublishedProperty>& TProjectFile::PublishedProperties() const {
    // Built once and shared by all projects; the properties come in the order of this list.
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
                       // Only "LF" is stored. A CRLF project writes no LineBreaks, and loading
                       // treats anything but "LF" as CRLF.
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

namespace {

#if defined(__SSE2__)
// Sixteen bytes at a time where the processor has SSE2 (every x86-64 does): a template can be
// megabytes.
using TBlock = __m128i;
inline TBlock LoadBlock(const char* p) { return _mm_loadu_si128(reinterpret_cast<const TBlock*>(p)); }
inline void StoreBlock(char* p, TBlock v) { _mm_storeu_si128(reinterpret_cast<TBlock*>(p), v); }
inline TBlock Equal(TBlock v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline TBlock Angles(TBlock v) { return _mm_or_si128(Equal(v, '<'), Equal(v, '>')); }
#endif

// The SSE2 loop compares sixteen bytes to "<" and ">", and each hit gives 0xFF, so subtracting
// adds 1 per hit to that byte lane. A lane holds at most 255, so after 255 blocks _mm_sad_epu8
// sums the lanes into two 64-bit halves, which are added to count. The tail of fewer than sixteen
// bytes is counted one byte at a time.
size_t CountAngles(const char* p, const char* end) {
    size_t count = 0;
#if defined(__SSE2__)
    // Counted in byte lanes for at most 255 blocks at a time.
    while (end - p >= 16) {
        TBlock sum = _mm_setzero_si128();
        for (int n = 0; n < 255 && end - p >= 16; ++n, p += 16)
            sum = _mm_sub_epi8(sum, Angles(LoadBlock(p)));
        const TBlock total = _mm_sad_epu8(sum, _mm_setzero_si128());
        count += size_t(_mm_cvtsi128_si64(total)) +
                 size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    }
#endif
    for (; p < end; ++p)
        count += (*p == '<') | (*p == '>');
    return count;
}

// The escape of a byte as a word of eight bytes, and how much of it counts.
struct TAngleEscape {
    // Each entry is eight bytes, so every byte, escaped or not, is copied with one fixed-size
    // memcpy; Length says how far the output moves. Zero bytes fill the rest of each entry.
    char Text[256][8];
    unsigned char Length[256];
    TAngleEscape() {
        for (int c = 0; c < 256; ++c) {
            std::memset(Text[c], 0, sizeof Text[c]);
            Text[c][0] = char(c);
            Length[c] = 1;
        }
        std::memcpy(Text['<'], "&lt;", 4);
        std::memcpy(Text['>'], "&gt;", 4);
        Length['<'] = Length['>'] = 4;
    }
};

} // namespace

// One pass does both replacements: neither can create a match for the other.
std::string EncodeTemplateCode(const std::string& text) {
    static const TAngleEscape table;
    const char* p = text.data();
    const char* const end = p + text.size();
    // Each angle bracket grows by three bytes: "a<b" (3 bytes, one bracket) becomes "a&lt;b", 6
    // bytes.
    const size_t size = text.size() + 3 * CountAngles(p, end);
    // Each byte is written as its table entry's word, with no branch on what it is; the room
    // behind the last one is cut off again.
    std::string out;
    // Sixteen bytes of slack let the last eight-byte copy or sixteen-byte store reach past size;
    // the final resize cuts them off.
    ReserveLargeText(out, size + 16);
    out.resize(size + 16);
    char* w = out.data();
    auto encodeByte = [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        std::memcpy(w, table.Text[c], sizeof table.Text[c]);
        w += table.Length[c];
    };
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const TBlock v = LoadBlock(p);
        // A block without brackets is copied whole; a block with any bracket goes byte by byte
        // through the table.
        if (_mm_movemask_epi8(Angles(v)) == 0) {
            StoreBlock(w, v);
            w += 16;
        } else {
            for (int i = 0; i < 16; ++i)
                encodeByte(p[i]);
        }
    }
#endif
    for (; p < end; ++p)
        encodeByte(*p);
    out.resize(size);
    return out;
}

namespace {

// DecodeTemplateCode within the text itself, which only gets shorter.
void DecodeTemplateCodeInPlace(std::string& text) {
    char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* r = begin;
    char* w = begin;
    // w never passes r, since every replacement is shorter than its escape.
    while (r < end) {
        const char* amp = nullptr;
#if defined(__SSE2__)
        // A whole block is stored only where it cannot reach bytes not read yet: in place, or
        // sixteen bytes or more behind them.
        while (end - r >= 16 && (w == r || r - w >= 16)) {
            const TBlock v = LoadBlock(r);
            StoreBlock(w, v);
            // The block is stored before the search. When it holds an "&" at position k, only its
            // first k bytes count, because w advances by k; the rest is written again later.
            const unsigned mask = unsigned(_mm_movemask_epi8(Equal(v, '&')));
            if (mask) {
                const int k = __builtin_ctz(mask);
                amp = r + k;
                w += k;
                break;
            }
            r += 16;
            w += 16;
        }
        if (!amp)
#endif
        {
            // The copy up to the next "&" uses memmove, which handles overlap. This path runs
            // without SSE2, near the end, or when a block store could reach bytes not yet read.
            amp = static_cast<const char*>(std::memchr(r, '&', size_t(end - r)));
            const char* stop = amp ? amp : end;
            if (w != r)
                std::memmove(w, r, size_t(stop - r));
            w += stop - r;
            if (!amp)
                break;
        }
        r = amp;
        // Only "&lt;" and "&gt;" are decoded; any other "&", as in "&amp;", stays and the scan
        // resumes right after it. Example: "&lt;b" gives "<b".
        if (end - amp >= 4 && amp[2] == 't' && amp[3] == ';' && (amp[1] == 'l' || amp[1] == 'g')) {
            *w++ = amp[1] == 'l' ? '<' : '>';
            r = amp + 4;
        } else {
            *w++ = '&';
            r = amp + 1;
        }
    }
    text.resize(size_t(w - begin));
}

} // namespace

std::string DecodeTemplateCode(const std::string& text) {
    // The copy is decoded in place, leaving the argument unchanged.
    std::string out = text;
    DecodeTemplateCodeInPlace(out);
    return out;
}

void SaveProjectToFile(const IProjectView& view, const std::string& fileName) {
    TProjectFile project;
    // Made only to be saved: the template goes to the file without another copy.
    project.HandOverOnSave = true;
    std::string writeError;
    // Storage errors arrive through this callback rather than as exceptions, so the message is
    // kept and thrown after SaveToFile returns.
    project.Storage().OnError = [&](const std::string& message) { writeError = message; };

    std::string properties;
    // Every line, the last included, ends with "\r\n".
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
    // The read-only case is checked before the stored message, so it gets its own text.
    if (project.Storage().ReadOnly())
        throw EFileError("Cannot write file \"" + target + "\". The file is read-only");
    if (!writeError.empty())
        throw EFileError(writeError);
}

void LoadProjectFromFile(IProjectView& view, const std::string& fileName) {
    // The file is read and parsed once: naming a project after its file reads the file, and
    // Load() would read it again.
    TProjectFile project;
    if (fileName.empty())
        project.Load(); // refuses a project without a file name
    project.LoadFromFile(fileName);
    // Every value is read: the file's text goes before the window copies the template, so a
    // large project is not held three times over.
    project.Storage().SetFileName(std::string());

    // SplitLines drops the "\r\n" that SaveProjectToFile puts after the last line, so no empty
    // line is added.
    view.SetPropertyLines(SplitLines(project.Properties));
    // Decoded in place within the project, so a large template is not copied again.
    DecodeTemplateCodeInPlace(project.TemplateCode);
    view.SetTemplateText(project.TemplateCode);
    // An adapter name missing from the list selects the first adapter, after an information
    // dialog.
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
    // AdaptersChange and NoDBModeClick run last, once every loaded value is in the view.
    view.AdaptersChange();
    view.NoDBModeClick();
}
