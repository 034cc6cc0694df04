/*
 * Keeps an XML file as a tree of TXMLElement, reads and writes values at backslash paths, and maps
 * an object's published properties onto that tree. SetFileName binds a file and reads it through
 * Reload and LoadFromText. A leaf holding one plain text keeps it still encoded, as a view into
 * the file's text held in FSource, and decodes it only when read, so that text must outlive the
 * tree until ReleaseSource decodes every pending value. Writing rebuilds the declaration, the
 * items around the root and each element, escaping values in pieces of about a megabyte that Flush
 * streams to the file writer. TCustomXMLObject drives it all: SaveToFile binds the file, writes
 * the properties, releases the source and flushes.
 */
#include "persistence/XMLObjects.h"

#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"

#include <pugixml.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes allowed before the first "<": XML white space, NUL and the bytes of a UTF-8 or UTF-16 byte
// order mark. Any other byte there makes LoadFromText throw.
bool IsSkippedBeforeFirstTag(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c == 0xEF || c == 0xBB ||
           c == 0xBF || c == 0xFE || c == 0xFF;
}

// Also counts "\v" and "\f", which XML does not. It judges top-level text in LoadFromText and
// white space in element names in Segments.
bool IsXmlWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Like std::filesystem::create_directories, but the folders it makes get the mode asked for.
void CreateFolders(const std::filesystem::path& folder, unsigned mode) {
    // Walks the path one part at a time. Parts that already exist, the leading "/" among them, are
    // skipped. EEXIST is accepted in case another process makes the folder in between. The mode
    // passes through mkdir, so the process umask still applies.
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        struct stat st {};
        if (part.empty() || ::stat(made.c_str(), &st) == 0)
            continue;
        if (::mkdir(made.c_str(), mode_t(mode)) != 0 && errno != EEXIST)
            throw EFileError("Cannot create folder \"" + folder.string() + "\". " +
                             std::error_code(errno, std::generic_category()).message());
    }
}

const char* const kSettingsFile = "Plintor.config.xml";

// An empty HOME counts as unset. The result is "" when neither HOME nor the user database gives a
// folder.
std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // Sessions started without a login shell may lack HOME; the user database still knows it.
    if (const passwd* pw = ::getpwuid(::getuid()))
        if (pw->pw_dir && *pw->pw_dir)
            return pw->pw_dir;
    return std::string();
}

// Gives "" only when no home is known; SettingsFileName then falls back to the program's folder.
std::string ConfigHome() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG base directory rules and is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return config;
    const std::string home = HomeDir();
    return home.empty() ? std::string() : home + "/.config";
}

int LineAt(const std::string& text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
}

// The whole file, read into a text made room for once. Anything out of the ordinary (no file,
// a folder, a read error) is left to ReadFileText, which reports it.
std::string ReadWholeFile(const std::string& fileName) {
    // Only a regular file that opens and stats is read here; anything else goes to ReadFileText.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return ReadFileText(fileName);
    }
    std::string text;
    ReserveLargeText(text, size_t(st.st_size) + 1);
    // One byte more than the file's size, so the last read finds room, returns 0 and ends the loop
    // without a resize. For a 100-byte file: the buffer is 101, the reads give 100 and then 0, and
    // the result is cut to 100. A file that grows meanwhile doubles the buffer.
    text.resize(size_t(st.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() * 2);
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            // A read error falls back to ReadFileText, which reports it.
            return ReadFileText(fileName);
        }
        if (got == 0)
            break;
        used += size_t(got);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

// The escaped form of every byte: most stand for themselves.
struct TEscapeTable {
    // Each row is eight bytes: the escaped text, at most six characters, padded with NULs. This
    // lets AppendEscaped copy a whole row without a length check.
    char Text[256][8];
    unsigned char Length[256];
    TEscapeTable() {
        static const char hex[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            // The five XML special characters get their named references; bytes from 0x80 become
            // "&#xHH;", e.g. 0xE9 becomes "&#xE9;", 6 bytes; all others stay as they are.
            const char* named = c == '"' ? "&quot;" : c == '&' ? "&amp;" : c == '\'' ? "&apos;"
                              : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
            std::memset(Text[c], 0, sizeof Text[c]);
            if (named) {
                std::strcpy(Text[c], named);
            } else if (c >= 0x80) {
                const char ref[7] = {'&', '#', 'x', hex[c >> 4], hex[c & 15], ';', 0};
                std::memcpy(Text[c], ref, 7);
            } else {
                Text[c][0] = char(c);
            }
            // The +1 for byte 0 is needed because strlen of its row is 0, yet the NUL itself must
            // still be written, one byte long.
            Length[c] = static_cast<unsigned char>(std::strlen(Text[c]) + (c == 0 ? 1 : 0));
        }
    }
};

const TEscapeTable& EscapeTable() {
    // Built once on first use; C++ makes that first initialisation happen exactly once even across
    // threads.
    static const TEscapeTable table;
    return table;
}

#if defined(__SSE2__)
// Sixteen bytes at a time where the processor has SSE2 (every x86-64 does): a project's template
// can be megabytes, and most of its bytes stand for themselves.
using TBlock = __m128i;
inline TBlock LoadBlock(const char* p) { return _mm_loadu_si128(reinterpret_cast<const TBlock*>(p)); }
inline void StoreBlock(char* p, TBlock v) { _mm_storeu_si128(reinterpret_cast<TBlock*>(p), v); }
// Each lane that equals c becomes 0xFF and every other lane becomes 0.
inline TBlock Equal(TBlock v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Bytes above 0x7F, which compare below zero as signed bytes.
inline TBlock High(TBlock v) { return _mm_cmplt_epi8(v, _mm_setzero_si128()); }
// One bit per lane, taken from the top bit of each byte; bit k is byte k of the block.
inline unsigned Mask(TBlock v) { return unsigned(_mm_movemask_epi8(v)); }
#endif

// The length of the value escaped.
size_t EscapedSize(std::string_view value) {
    const char* p = value.data();
    const char* const end = p + value.size();
    // Starts from the plain length and adds, per byte, its escaped length minus one: "&" adds 4,
    // "<" and ">" add 3, quotes and bytes from 0x80 add 5. For "a<b": 3 + 3 = 6, i.e. "a&lt;b".
    size_t size = value.size();
#if defined(__SSE2__)
    // What each byte adds, summed in byte lanes for at most 51 blocks (51 x 5 < 256).
    while (end - p >= 16) {
        TBlock sum = _mm_setzero_si128();
        for (int n = 0; n < 51 && end - p >= 16; ++n, p += 16) {
            const TBlock v = LoadBlock(p);
            // A byte matches at most one of these masks, so OR-ing the masked amounts gives the
            // same result as adding them.
            const TBlock angle = _mm_or_si128(Equal(v, '<'), Equal(v, '>'));
            const TBlock five = _mm_or_si128(_mm_or_si128(Equal(v, '"'), Equal(v, '\'')), High(v));
            const TBlock added = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(Equal(v, '&'), _mm_set1_epi8(4)),
                             _mm_and_si128(angle, _mm_set1_epi8(3))),
                _mm_and_si128(five, _mm_set1_epi8(5)));
            sum = _mm_add_epi8(sum, added);
        }
        // _mm_sad_epu8 against zero sums each half's eight byte lanes into a 64-bit number, and
        // the two halves are then added together.
        const TBlock total = _mm_sad_epu8(sum, _mm_setzero_si128());
        size += size_t(_mm_cvtsi128_si64(total)) +
                size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    }
#endif
    const TEscapeTable& table = EscapeTable();
    for (; p < end; ++p)
        size += table.Length[static_cast<unsigned char>(*p)] - 1u;
    return size;
}

void AppendEscaped(std::string& out, std::string_view value) {
    const TEscapeTable& table = EscapeTable();
    // Sized once, then written through a pointer, each byte as the word of eight bytes that its
    // table entry is, advancing by the entry's length: no branch on what the byte is. The room
    // behind the last byte is cut off again.
    const size_t size = EscapedSize(value);
    const size_t base = out.size();
    // Only an empty target gets its room through ReserveLargeText; text already present just grows
    // by resize.
    if (base == 0)
        ReserveLargeText(out, size + 16);
    out.resize(base + size + 16);
    char* w = out.data() + base;
    const char* p = value.data();
    const char* const end = p + value.size();
    auto escapeByte = [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        std::memcpy(w, table.Text[c], sizeof table.Text[c]);
        w += table.Length[c];
    };
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const TBlock v = LoadBlock(p);
        const TBlock special = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(Equal(v, '&'), Equal(v, '<')), Equal(v, '>')),
            _mm_or_si128(_mm_or_si128(Equal(v, '"'), Equal(v, '\'')), High(v)));
        // A block holding no special byte is stored whole; a block with even one such byte sends
        // all 16 bytes through the table.
        if (Mask(special) == 0) {
            StoreBlock(w, v);
            w += 16;
        } else {
            for (int i = 0; i < 16; ++i)
                escapeByte(p[i]);
        }
    }
#endif
    for (; p < end; ++p)
        escapeByte(*p);
    // Cuts the spare room off again, so the text ends exactly at the escaped value.
    out.resize(base + size);
}

void AppendUtf8(std::string& out, unsigned long cp) {
    // Called only for code points above 0xFF, so the one-byte form is never needed. Example:
    // 0x20AC gives E2 82 AC.
    if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
    }
    out += char(0x80 | (cp & 0x3F));
}

// Decodes a stored value once: the five named references (any letter case) and numeric ones;
// any other ampersand is literal. A numeric reference up to 255 gives that byte; larger ones, which
// only hand-edited files hold, give the character in UTF-8.
void DecodeValueInto(std::string& out, std::string_view raw) {
    static const struct {
        const char* Name;
        size_t Length;
        char Ch;
    } named[] = {{"quot", 4, '"'}, {"amp", 3, '&'}, {"apos", 4, '\''}, {"lt", 2, '<'}, {"gt", 2, '>'}};
    // Decoding never lengthens the text: write through a pointer into room made once.
    const size_t base = out.size();
    if (base == 0)
        ReserveLargeText(out, raw.size() + 16);
    // Sixteen spare bytes let whole blocks be stored past the end of the value. The final resize
    // cuts them off again.
    out.resize(base + raw.size() + 16);
    char* w = out.data() + base;
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (p < end) {
        const char* amp = nullptr;
#if defined(__SSE2__)
        // Blocks are copied whole, also past a reference, which is then written over: the room
        // made has sixteen bytes to spare.
        while (end - p >= 16) {
            const TBlock v = LoadBlock(p);
            StoreBlock(w, v);
            // Bit k set means byte k of this block is "&". The count of trailing zeros gives the
            // first one, and w moves on only to that "&".
            const unsigned mask = Mask(Equal(v, '&'));
            if (mask) {
                const int k = __builtin_ctz(mask);
                amp = p + k;
                w += k;
                break;
            }
            p += 16;
            w += 16;
        }
        if (!amp)
#endif
        {
            // Without SSE2, or for the tail under 16 bytes, the next "&" is found with memchr, and
            // the text before it is copied.
            amp = static_cast<const char*>(std::memchr(p, '&', size_t(end - p)));
            if (!amp) {
                std::memcpy(w, p, size_t(end - p));
                w += end - p;
                break;
            }
            std::memcpy(w, p, size_t(amp - p));
            w += amp - p;
        }
        p = amp;
        // The references Plintor writes, spelt as it writes them, go first.
        const size_t left = size_t(end - amp);
        // "&lt;" and "&gt;" in exactly this lower-case spelling are matched first. Other spellings
        // such as "&LT;" reach the general path below.
        if (left >= 4 && amp[2] == 't' && amp[3] == ';' && (amp[1] == 'l' || amp[1] == 'g')) {
            *w++ = amp[1] == 'l' ? '<' : '>';
            p = amp + 4;
            continue;
        }
        if (left >= 5 && std::memcmp(amp, "&amp;", 5) == 0) {
            *w++ = '&';
            p = amp + 5;
            continue;
        }
        if (left >= 6 && (std::memcmp(amp, "&quot;", 6) == 0 || std::memcmp(amp, "&apos;", 6) == 0)) {
            *w++ = amp[1] == 'q' ? '"' : '\'';
            p = amp + 6;
            continue;
        }
        // A reference is short: look for its ";" nearby only.
        const size_t room = std::min<size_t>(size_t(end - amp - 1), 12);
        const char* semi = static_cast<const char*>(std::memchr(amp + 1, ';', room));
        bool decoded = false;
        if (semi) {
            const std::string_view body(amp + 1, size_t(semi - amp - 1));
            if (!body.empty() && body[0] == '#') {
                // Hex needs a lower- or upper-case "x" right after "#". Decimal takes digits only,
                // so "&#;" and "&#x;" have no digits and stay literal.
                const bool isHex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
                const std::string_view digits = body.substr(isHex ? 2 : 1);
                unsigned long value = 0;
                bool ok = !digits.empty();
                for (char d : digits) {
                    int v = -1;
                    if (d >= '0' && d <= '9')
                        v = d - '0';
                    else if (isHex && d >= 'a' && d <= 'f')
                        v = d - 'a' + 10;
                    else if (isHex && d >= 'A' && d <= 'F')
                        v = d - 'A' + 10;
                    // Stops as soon as the value already passes 0x10FFFF, so a long run of digits
                    // cannot overflow the number.
                    if (v < 0 || value > 0x10FFFF) {
                        ok = false;
                        break;
                    }
                    value = value * (isHex ? 16 : 10) + unsigned(v);
                }
                // Zero and values above 0x10FFFF stay literal. "&#xE9;" gives the single byte
                // 0xE9, the reverse of EscapeTable. "&#8364;" gives the three UTF-8 bytes E2 82
                // AC.
                if (ok && value > 0 && value <= 0x10FFFF) {
                    std::string encoded;
                    if (value <= 0xFF)
                        encoded += char(value);
                    else
                        AppendUtf8(encoded, value);
                    // A reference is at least as long as what it stands for.
                    std::memcpy(w, encoded.data(), encoded.size());
                    w += encoded.size();
                    decoded = true;
                }
            } else {
                for (const auto& n : named)
                    if (body.size() == n.Length && SameAscii(body, n.Name)) {
                        *w++ = n.Ch;
                        decoded = true;
                        break;
                    }
            }
        }
        if (decoded) {
            p = semi + 1;
        } else {
            *w++ = '&';
            ++p;
        }
    }
    // Cuts the result to the bytes actually written; decoding only shortens the text.
    out.resize(size_t(w - out.data()));
}

std::unique_ptr<TXMLElement> ConvertElement(const pugi::xml_node& node) {
    auto element = std::make_unique<TXMLElement>();
    element->Name = node.name();
    for (const auto& attribute : node.attributes()) {
        const std::string value = attribute.value();
        // The value is put back in double quotes, or in single ones when it holds a double quote.
        const char quote = value.find('"') == std::string::npos ? '"' : '\'';
        element->RawAttributes += std::string(" ") + attribute.name() + "=" + quote + value + quote;
    }
    size_t texts = 0;
    pugi::xml_node text;
    // Only elements and text nodes count here; comments and processing instructions inside an
    // element are dropped.
    for (const auto& child : node.children()) {
        if (child.type() == pugi::node_element) {
            element->Children.push_back(ConvertElement(child));
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            ++texts;
            text = child;
        }
    }
    // An element with child elements carries no text: the text between them is layout.
    if (!element->Children.empty() || texts == 0)
        return element;
    // A single plain text is kept undecoded as a view into the parsed buffer. ValueOf decodes it
    // on demand.
    if (texts == 1 && text.type() == pugi::node_pcdata) {
        // Parsed in place, so the text lies in the storage's copy of the file as written.
        element->Encoded = text.value();
        return element;
    }
    // A mix of texts and CDATA sections is joined in order: plain texts are decoded, and CDATA is
    // taken as it stands.
    for (const auto& child : node.children()) {
        if (child.type() == pugi::node_pcdata)
            DecodeValueInto(element->Value, child.value());
        else if (child.type() == pugi::node_cdata)
            element->Value += child.value();
    }
    return element;
}

// The element's value, decoded.
std::string ValueOf(const TXMLElement& element) {
    // A non-empty Encoded takes precedence, and Value is then not used.
    if (element.Encoded.empty())
        return element.Value;
    std::string value;
    DecodeValueInto(value, element.Encoded);
    return value;
}

std::string PrologItemText(const pugi::xml_node& node) {
    // Rebuilds comments, DOCTYPE and processing instructions as markup. Any other node type gives
    // "".
    switch (node.type()) {
    case pugi::node_comment:
        return std::string("<!--") + node.value() + "-->";
    case pugi::node_doctype:
        return std::string("<!DOCTYPE ") + node.value() + ">";
    case pugi::node_pi:
        return std::string("<?") + node.name() + (*node.value() ? " " : "") + node.value() + "?>";
    default:
        return std::string();
    }
}

// What WriteElement writes, in bytes; a value still encoded is guessed at.
size_t ElementSize(const TXMLElement& element, int level) {
    // The indent, "<", the name and the attributes. A leaf at level 1 named "A" with value "x":
    // tag 4, plus ">" 1, "x" 1, "</" 2, "A" 1 and ">\r\n" 3, makes 12, the length of "
    // <A>x</A>\r\n".
    const size_t tag = size_t(level) * 2 + 1 + element.Name.size() + element.RawAttributes.size();
    if (!element.Children.empty()) {
        size_t size = tag + 3 + size_t(level) * 2 + 2 + element.Name.size() + 3;
        for (const auto& child : element.Children)
            size += ElementSize(*child, level + 1);
        return size;
    }
    const size_t value =
        element.Encoded.empty() ? EscapedSize(element.Value) : element.Encoded.size() * 2;
    return tag + 1 + value + 2 + element.Name.size() + 3;
}

} // namespace

// Where the document's text goes: a string, handed on in pieces of about a megabyte when there
// is a sink, so a large project reaches the disk while the rest is still being escaped.
struct TXMLTextOut {
    // The size at which HandOn passes the text on to the sink.
    static constexpr size_t kPiece = 1024 * 1024;
    std::string Text;
    // Points to the caller's function and must outlive the writing. When it is null, the whole
    // document stays in Text.
    const std::function<void(std::string_view)>* Put = nullptr;
    void HandOn() {
        if (Put && Text.size() >= kPiece) {
            (*Put)(Text);
            Text.clear();
        }
    }
    void Finish() {
        if (Put && !Text.empty()) {
            (*Put)(Text);
            Text.clear();
        }
    }
};

namespace {

void AppendEscapedValue(TXMLTextOut& out, std::string_view value) {
    if (!out.Put) {
        AppendEscaped(out.Text, value);
        return;
    }
    // Escaping goes byte by byte, so the value may be cut anywhere.
    for (size_t p = 0; p < value.size(); p += TXMLTextOut::kPiece) {
        AppendEscaped(out.Text, value.substr(p, TXMLTextOut::kPiece));
        out.HandOn();
    }
}

void WriteElement(TXMLTextOut& to, const TXMLElement& element, int level) {
    std::string& out = to.Text;
    // Two spaces per level, and every line ends with CR LF.
    const std::string indent(size_t(level) * 2, ' ');
    out += indent;
    out += '<';
    out += element.Name;
    out += element.RawAttributes;
    // An element with children writes no value of its own, matching what ConvertElement reads.
    if (!element.Children.empty()) {
        out += ">\r\n";
        for (const auto& child : element.Children)
            WriteElement(to, *child, level + 1);
        out += indent;
        out += "</";
        out += element.Name;
        out += ">\r\n";
    } else if (element.Value.empty() && element.Encoded.empty()) {
        out += "/>\r\n";
    } else {
        out += '>';
        if (element.Encoded.empty())
            AppendEscapedValue(to, element.Value);
        else
            AppendEscapedValue(to, ValueOf(element));
        out += "</";
        out += element.Name;
        out += ">\r\n";
    }
    // Passes the text on once it reaches a megabyte, so no more than about one piece is built up
    // between elements.
    to.HandOn();
}

// Gives the first child whose name matches under SameAscii, or null. With duplicate names, later
// ones are never reached.
TXMLElement* FindChild(TXMLElement& parent, const std::string& name) {
    for (const auto& child : parent.Children)
        if (SameAscii(child->Name, name))
            return child.get();
    return nullptr;
}

bool FileIsReadOnly(const std::string& fileName) {
    struct stat st {};
    // A missing or non-regular file is never read-only here, so Flush may still create it.
    // MayWrite decides for the rest.
    if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return !MayWrite(fileName, st.st_mode);
}

// Splits on commas, spaces and tabs and drops empty words. "True, Yes,,1" gives True, Yes and 1.
std::vector<std::string> SplitWords(const std::string& list) {
    std::vector<std::string> words;
    std::string word;
    for (char c : list) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::string FirstWord(const std::string& list) {
    auto words = SplitWords(list);
    return words.empty() ? std::string() : words.front();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TXMLFileStorage

TXMLFileStorage::TXMLFileStorage() : FRoot(std::make_unique<TXMLElement>()) {
    // The root starts under FRootNodeName with no children.
    FRoot->Name = FRootNodeName;
}

TXMLFileStorage::~TXMLFileStorage() {
    // Only Flush failures that are caught are swallowed here. The storage that TCustomXMLObject
    // creates turns this off.
    if (FlushOnDestroy) {
        try {
            Flush();
        } catch (...) {
            // A destructor reports nothing; Flush already passed any failure to OnError.
        }
    }
}

void TXMLFileStorage::SetRootNodeName(const std::string& name) {
    FRootNodeName = name;
    FRoot->Name = name;
}

void TXMLFileStorage::SetFileName(const std::string& name) {
    // The same name does not read the file again; LoadFromFile relies on this and calls Reload
    // itself.
    if (name == FFileName)
        return;
    FFileName = name;
    std::string withExtension = name;
    if (!name.empty()) {
        size_t slash = name.rfind('/');
        std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        // ".xml" is added only when the last path part has no dot. "proj" becomes "proj.xml",
        // "dir.v2/proj" becomes "dir.v2/proj.xml", and "a.b" stays as it is.
        if (last.find('.') == std::string::npos)
            withExtension += ".xml";
    }
    if (withExtension.empty()) {
        FFullFileName.clear();
    } else if (Location == flExeFile) {
        size_t slash = withExtension.rfind('/');
        FFullFileName = ExecutableDir() + "/" +
                        (slash == std::string::npos ? withExtension : withExtension.substr(slash + 1));
    } else {
        FFullFileName = withExtension;
    }
    Reload();
}

void TXMLFileStorage::Reload() {
    // The read-only state is found first. A missing file loads as empty text, which leaves an
    // empty root.
    FReadOnly = FileIsReadOnly(FFullFileName);
    struct stat st {};
    if (FFullFileName.empty() || ::stat(FFullFileName.c_str(), &st) != 0) {
        LoadFromText(std::string(), FFullFileName);
        return;
    }
    LoadFromText(ReadWholeFile(FFullFileName), FFullFileName);
}

void TXMLFileStorage::LoadFromText(std::string source, const std::string& fileName) {
    // On the heap, so the values read from it can point into it wherever the storage goes.
    auto kept = std::make_unique<std::string>(std::move(source));
    std::string& text = *kept;
    size_t start = 0;
    // Text that is empty or holds only skipped bytes is not parsed and gives an empty tree.
    while (start < text.size() && text[start] != '<') {
        if (!IsSkippedBeforeFirstTag(static_cast<unsigned char>(text[start])))
            throw EXMLError("Invalid XML file \"" + fileName + "\" (line " +
                            std::to_string(LineAt(text, start)) +
                            "): text before the first element");
        ++start;
    }

    bool hasDeclaration = false;
    std::string version, encoding;
    bool standalone = false;
    std::vector<std::string> prolog, epilog;
    std::unique_ptr<TXMLElement> root;

    if (start < text.size()) {
        pugi::xml_document doc;
        // parse_escapes is not among these options, so pugixml leaves references in text as
        // written. DecodeValueInto decodes them later. White-space texts are kept so the check
        // below can see them.
        const unsigned options = pugi::parse_pi | pugi::parse_comments | pugi::parse_cdata |
                                 pugi::parse_ws_pcdata | pugi::parse_declaration |
                                 pugi::parse_doctype;
        // Parsed in place: the text is ours, and a 10 MB project need not be copied again.
        pugi::xml_parse_result result = doc.load_buffer_inplace(
            text.data() + start, text.size() - start, options, pugi::encoding_utf8);
        auto fail = [&](size_t offset, const std::string& what) {
            throw EXMLError("Invalid XML file \"" + fileName + "\" (line " +
                            std::to_string(LineAt(text, start + offset)) + "): " + what);
        };
        if (!result)
            fail(size_t(result.offset), result.description());
        for (const auto& node : doc.children()) {
            // pugixml gives -1 when it has no offset for a node; the error then reports the first
            // line of the parsed text.
            const size_t offset = size_t(node.offset_debug() < 0 ? 0 : node.offset_debug());
            switch (node.type()) {
            case pugi::node_declaration:
                // The declaration is accepted only before everything else, only once, and only
                // with a version.
                if (root || hasDeclaration || !prolog.empty() || !node.attribute("version"))
                    fail(offset, "misplaced or incomplete XML declaration");
                hasDeclaration = true;
                version = node.attribute("version").value();
                encoding = node.attribute("encoding").value();
                standalone = std::strcmp(node.attribute("standalone").value(), "yes") == 0;
                break;
            case pugi::node_element:
                if (root)
                    fail(offset, "more than one root element");
                root = ConvertElement(node);
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata: {
                std::string_view v = node.value();
                // White space between top-level items is allowed. CDATA or any other text there
                // makes the file invalid.
                if (node.type() == pugi::node_cdata ||
                    !std::all_of(v.begin(), v.end(), IsXmlWhiteSpace))
                    fail(offset, "text outside the root element");
                break;
            }
            default:
                (root ? epilog : prolog).push_back(PrologItemText(node));
                break;
            }
        }
    }

    // The state changes only from here on, after the parse succeeded, so a failed load leaves the
    // previous tree and file text in place.
    FHasDeclaration = hasDeclaration;
    FVersion = version;
    FEncoding = encoding;
    FStandalone = standalone;
    FPrologItems = std::move(prolog);
    FEpilogItems = std::move(epilog);
    if (root) {
        // The root read keeps its name from the file, which may differ from FRootNodeName.
        FRoot = std::move(root);
    } else {
        FRoot->Children.clear();
        FRoot->Encoded = std::string_view();
        FRoot->Value.clear();
    }
    // The old text is released only after the old tree, whose views pointed into it, has been
    // replaced.
    FSource = std::move(kept);
}

bool TXMLFileStorage::Flush() {
    // No name, or a read-only file, writes nothing and returns false.
    if (FFullFileName.empty() || FReadOnly)
        return false;
    try {
        std::filesystem::path parent = std::filesystem::path(FFullFileName).parent_path();
        if (!parent.empty())
            CreateFolders(parent, NewFolderMode);
        // Written as it is escaped: the disk takes the first megabytes while the rest is made.
        TAtomicFileWriter file(FFullFileName, NewFileMode);
        WriteText([&](std::string_view piece) { file.Write(piece); });
        file.Commit();
        return true;
    } catch (const Exception& e) {
        if (OnError)
            OnError(e.Message());
        return false;
    }
}

std::string SettingsFileName(const std::string& programDir) {
    // Beside the program when the program's folder is the user's own (a build or a copied
    // folder); an installed program's folder, even one root may write, belongs to the package.
    const std::string beside = programDir + "/" + kSettingsFile;
    struct stat folder {};
    // The program's folder is used when the file already exists there, or when the folder is
    // writable and owned by the effective user. Otherwise the file goes under the XDG config
    // folder, in "Plintor".
    if (::access(beside.c_str(), F_OK) == 0 ||
        (::access(programDir.c_str(), W_OK) == 0 && ::stat(programDir.c_str(), &folder) == 0 &&
         folder.st_uid == ::geteuid()))
        return beside;
    const std::string config = ConfigHome();
    // Without any home the file stays beside the program; writing it then fails and is reported.
    if (config.empty())
        return programDir + "/" + kSettingsFile;
    return config + "/Plintor/" + kSettingsFile;
}

std::string SettingsFileName() { return SettingsFileName(ExecutableDir()); }

std::string TXMLFileStorage::AsText() const {
    // Without a sink, the room made up front comes from ElementSize, so the whole document is
    // built in one string.
    TXMLTextOut out;
    WriteText(out);
    return std::move(out.Text);
}

void TXMLFileStorage::WriteText(const std::function<void(std::string_view)>& put) const {
    TXMLTextOut out;
    out.Put = &put;
    WriteText(out);
    out.Finish();
}

void TXMLFileStorage::WriteText(TXMLTextOut& to) const {
    std::string& out = to.Text;
    // 64 bytes cover the declaration's fixed text; each item adds its CR LF.
    size_t size = 64 + FVersion.size() + FEncoding.size();
    for (const auto& item : FPrologItems)
        size += item.size() + 2;
    for (const auto& item : FEpilogItems)
        size += item.size() + 2;
    // Room for the escaping's last block too (AppendEscaped); in pieces, room for one piece.
    size = to.Put ? size + 2 * TXMLTextOut::kPiece : size + ElementSize(*FRoot, 0);
    ReserveLargeText(out, size + 16);
    // The declaration goes first, also when a file without one had comments before its root:
    // a declaration after them would make the file unreadable.
    if (FHasDeclaration) {
        // A value read from single quotes may hold a double quote: it goes back in single ones.
        auto quoted = [](const std::string& value) {
            const char quote = value.find('"') == std::string::npos ? '"' : '\'';
            return quote + value + quote;
        };
        out += "<?xml version=" + quoted(FVersion);
        if (!FEncoding.empty())
            out += " encoding=" + quoted(FEncoding);
        if (FStandalone)
            out += " standalone=\"yes\"";
        out += "?>\r\n";
    } else {
        // A tree read from a file without a declaration, or one never read from a file, gets this
        // fixed declaration.
        out += "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    }
    for (const auto& item : FPrologItems)
        out += item + "\r\n";
    WriteElement(to, *FRoot, 0);
    for (const auto& item : FEpilogItems)
        out += item + "\r\n";
}

namespace {

void DecodePendingValues(TXMLElement& element) {
    // Turns each pending view into a decoded Value, in this element and all below it. Afterwards
    // nothing points into the file text.
    if (!element.Encoded.empty()) {
        element.Value = ValueOf(element);
        element.Encoded = std::string_view();
    }
    for (const auto& child : element.Children)
        DecodePendingValues(*child);
}

} // namespace

void TXMLFileStorage::ReleaseSource() {
    if (!FSource)
        return;
    // Must run before FSource goes, or Encoded views would point into freed text.
    DecodePendingValues(*FRoot);
    FSource.reset();
}

std::vector<std::string> TXMLFileStorage::Segments(const std::string& path, bool forWriting) const {
    std::vector<std::string> segments;
    // The path is split on backslashes after the root name is put in front. Empty parts are
    // skipped, so "A\\\\B" gives A and B.
    std::string full = FRootNodeName + "\\" + path;
    size_t p = 0;
    while (p <= full.size()) {
        size_t q = full.find('\\', p);
        if (q == std::string::npos)
            q = full.size();
        std::string segment = full.substr(p, q - p);
        p = q + 1;
        if (segment.empty())
            continue;
        for (char& c : segment) {
            const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
                               c == '_';
            if (valid)
                continue;
            // White space in a name throws when writing. When reading it returns no segments, so
            // Find reports the path as absent.
            if (IsXmlWhiteSpace(c)) {
                if (forWriting)
                    throw EXMLError("Invalid element name \"" + segment +
                                    "\": white space is not allowed");
                return {};
            }
            // Any other unlisted character becomes the first character of InvalidCharReplacement,
            // or "_" when that is empty. "a/b" becomes "a_b", one segment.
            c = InvalidCharReplacement.empty() ? '_' : InvalidCharReplacement[0];
        }
        segments.push_back(segment);
    }
    return segments;
}

TXMLElement* TXMLFileStorage::Find(const std::string& path) {
    auto segments = Segments(path, false);
    if (segments.empty())
        return nullptr;
    TXMLElement* node = FRoot.get();
    size_t i = 0;
    // The first segment is the root name. A root read from a file under another name is not
    // matched here, so the path is looked up from that root downwards, with that first segment
    // taken as a child name.
    if (segments[0] == FRoot->Name)
        i = 1;
    for (; i < segments.size() && node; ++i)
        node = FindChild(*node, segments[i]);
    return node;
}

TXMLElement* TXMLFileStorage::FindOrCreate(const std::string& path) {
    auto segments = Segments(path, true);
    TXMLElement* node = FRoot.get();
    size_t i = 0;
    if (!segments.empty() && segments[0] == FRoot->Name)
        i = 1;
    // Missing elements are created and appended after their siblings. A path that names only the
    // root returns the root.
    for (; i < segments.size(); ++i) {
        TXMLElement* child = FindChild(*node, segments[i]);
        if (!child) {
            auto created = std::make_unique<TXMLElement>();
            created->Name = segments[i];
            child = created.get();
            node->Children.push_back(std::move(created));
        }
        node = child;
    }
    return node;
}

void TXMLFileStorage::BeforeAccess() {
    // With AutoReload, every access reads the file again first, which replaces the tree in memory.
    if (AutoReload && !FFullFileName.empty())
        Reload();
}

bool TXMLFileStorage::ValueExists(const std::string& path) {
    BeforeAccess();
    return Find(path) != nullptr;
}

std::string TXMLFileStorage::ReadString(const std::string& path, const std::string& defaultValue) {
    BeforeAccess();
    const TXMLElement* element = Find(path);
    return element ? ValueOf(*element) : defaultValue;
}

void TXMLFileStorage::WriteString(const std::string& path, std::string value) {
    BeforeAccess();
    // A read-only storage ignores writes without any error.
    if (FReadOnly)
        return;
    TXMLElement* element = FindOrCreate(path);
    // Clears any pending view, so the new Value is what ValueOf and WriteElement use.
    element->Encoded = std::string_view();
    element->Value = std::move(value);
    if (AutoFlush)
        Flush();
}

void TXMLFileStorage::DeleteValue(const std::string& path) {
    BeforeAccess();
    if (FReadOnly)
        return;
    const auto segments = Segments(path, false);
    if (segments.empty())
        return;
    TXMLElement* parent = FRoot.get();
    size_t i = segments[0] == FRoot->Name ? 1 : 0;
    // A path that names only the root deletes nothing.
    if (i >= segments.size())
        return;
    for (; i + 1 < segments.size() && parent; ++i)
        parent = FindChild(*parent, segments[i]);
    if (!parent)
        return;
    auto& children = parent->Children;
    // Only the first child with a matching name is removed.
    const TXMLElement* element = FindChild(*parent, segments.back());
    if (!element)
        return;
    children.erase(std::find_if(children.begin(), children.end(),
                                [&](const auto& child) { return child.get() == element; }));
    if (AutoFlush)
        Flush();
}

bool TXMLFileStorage::ReadBoolean(const std::string& path, bool defaultValue) {
    BeforeAccess();
    const TXMLElement* element = Find(path);
    return element ? TextToBoolean(ValueOf(*element)) : defaultValue;
}

void TXMLFileStorage::WriteBoolean(const std::string& path, bool value) {
    // Writes the first word of each list. When a list has no words, the value is "".
    WriteString(path, value ? FirstWord(BooleanStringTrueValues)
                            : FirstWord(BooleanStringFalseValues));
}

bool TXMLFileStorage::TextToBoolean(const std::string& text) const {
    // The true words are checked before the false ones, using SameAscii.
    for (const auto& word : SplitWords(BooleanStringTrueValues))
        if (SameAscii(word, text))
            return true;
    for (const auto& word : SplitWords(BooleanStringFalseValues))
        if (SameAscii(word, text))
            return false;
    // Otherwise the text is read as an integer with an optional sign. It is true only when some
    // digit is not zero. "+007" is true; "-0", "", "+" and "1.0" are false.
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i == text.size())
        return false;
    bool nonZero = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        nonZero = nonZero || text[i] != '0';
    }
    return nonZero;
}

// ---------------------------------------------------------------------------------------------
// TCustomXMLObject

TCustomXMLObject::TCustomXMLObject() : FStorage(CreateStorage()) {}

TCustomXMLObject::~TCustomXMLObject() = default;

std::unique_ptr<TXMLFileStorage> TCustomXMLObject::CreateStorage() {
    // The object's storage flushes, reloads and writes on destruction only when the object itself
    // asks; each of these is turned off here.
    auto storage = std::make_unique<TXMLFileStorage>();
    storage->Location = TXMLFileStorage::flCustom;
    storage->AutoFlush = false;
    storage->AutoReload = false;
    storage->FlushOnDestroy = false;
    return storage;
}

void TCustomXMLObject::PrepareStorage() {
    // The class name is only known once the object is fully constructed.
    if (FStorage->RootNodeName() != ClassName())
        FStorage->SetRootNodeName(ClassName());
}

void TCustomXMLObject::WriteProperties(bool handOver) {
    for (const auto& property : PublishedProperties()) {
        // A property whose Stored test fails is removed from the tree, so the file holds no
        // element for it.
        if (property.Stored && !property.Stored(*this)) {
            FStorage->DeleteValue(property.Name);
            continue;
        }
        // When handing over, Give supplies the string to be moved into the tree.
        if (handOver && property.Kind == TPublishedProperty::pkString && property.Give) {
            FStorage->WriteString(property.Name, property.Give(*this));
            continue;
        }
        if (property.Kind == TPublishedProperty::pkString && property.Text) {
            // Text gives a reference, so the string is copied, with its room made through
            // ReserveLargeText first.
            const std::string& text = property.Text(*this);
            std::string copy;
            ReserveLargeText(copy, text.size());
            copy = text;
            FStorage->WriteString(property.Name, std::move(copy));
            continue;
        }
        // The rest go through Get. Booleans are written as words from the boolean lists, and the
        // rest as strings.
        TPropertyValue value = property.Get(*this);
        if (property.Kind == TPublishedProperty::pkBoolean)
            FStorage->WriteBoolean(property.Name, std::get<bool>(value));
        else
            FStorage->WriteString(property.Name, std::get<std::string>(std::move(value)));
    }
}

void TCustomXMLObject::ReadProperties() {
    for (const auto& property : PublishedProperties()) {
        // A property with no element keeps its current value, such as a field's default.
        if (!FStorage->ValueExists(property.Name))
            continue;
        std::string text = FStorage->ReadString(property.Name, std::string());
        // Booleans are read through TextToBoolean. Strings are passed by move to Take when there
        // is one, and to Set otherwise.
        if (property.Kind == TPublishedProperty::pkBoolean)
            property.Set(*this, FStorage->TextToBoolean(text));
        else if (property.Take)
            property.Take(*this, TPropertyValue(std::move(text)));
        else
            property.Set(*this, TPropertyValue(std::move(text)));
    }
}

void TCustomXMLObject::AssignFileName(const std::string& name) {
    // Binding the file reads it, and the properties are then read from it.
    PrepareStorage();
    FObjectFileName = name;
    FStorage->SetFileName(name);
    ReadProperties();
}

void TCustomXMLObject::SaveToFile(const std::string& name) {
    PrepareStorage();
    // Binding reads the existing file, so elements and prolog items that are not properties are
    // kept. An invalid file throws here, before anything is written.
    FStorage->SetFileName(name);
    WriteProperties(HandOverOnSave);
    // The source is dropped after the properties are written and before Flush. Flush's result is
    // not checked; its failures reach OnError.
    FStorage->ReleaseSource();
    FStorage->Flush();
}

void TCustomXMLObject::LoadFromFile(const std::string& name) {
    PrepareStorage();
    // Binding the storage to another file reads that file; only the same file is read again.
    const bool sameFile = FStorage->FileName() == name;
    FStorage->SetFileName(name);
    if (sameFile)
        FStorage->Reload();
    ReadProperties();
}

std::string TCustomXMLObject::GetXMLText() {
    PrepareStorage();
    // The properties are written into the tree first, so the text reflects the object's current
    // values.
    WriteProperties();
    return FStorage->AsText();
}

void TCustomXMLObject::Load() {
    // Load and Save need a name that was set before through AssignFileName.
    if (FObjectFileName.empty())
        throw Exception("Invalid file name " + FObjectFileName);
    LoadFromFile(FObjectFileName);
}

void TCustomXMLObject::Save() {
    if (FObjectFileName.empty())
        throw Exception("Invalid file name " + FObjectFileName);
    SaveToFile(FObjectFileName);
}

// ---------------------------------------------------------------------------------------------
// TXMLObject


