// Text, line and file helpers shared by every layer. Text is bytes: UTF-8 here, passed unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// True when both texts are equal ignoring letter case (Unicode case folding for UTF-8 text).
bool SameText(std::string_view a, std::string_view b);

// Compares ignoring letter case: negative, zero or positive.
int CompareText(std::string_view a, std::string_view b);

// ASCII letter case, for names that are ASCII by definition (XML names, placeholders).
char AsciiLower(char c);
char AsciiUpper(char c);
bool SameAscii(std::string_view a, std::string_view b);

// The index of the first of `names` equal to `name` ignoring case; -1 when there is none.
int IndexOfText(const std::vector<std::string>& names, std::string_view name);

// Whether the user may write the existing file whose permission bits are `mode`. Root may write
// anything, so a file none of whose write bits is set counts as read-only for everyone.
bool MayWrite(const std::string& fileName, unsigned mode);

// True when a file (or folder) of that name exists; false for an empty name.
bool FileExists(const std::string& fileName);

// Splits text into lines at every "\r\n", "\r" or "\n". A break at the very end adds no empty
// line, so "a\r\n" is one line and "" is none. NUL bytes are ordinary characters.
std::vector<std::string> SplitLines(std::string_view text);

// Joins lines with "\r\n" (or another break), without a break after the last one.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineBreak = "\r\n");

// The lines of a text view saved to a file: split, then joined with "\r\n" (or another break).
std::string NormalizeLineBreaks(std::string_view text, std::string_view lineBreak = "\r\n");

// Every "\r\n", "\r" or "\n" becomes lineBreak; a break at the end is kept.
std::string ReplaceLineBreaks(std::string_view text, std::string_view lineBreak);

// An editor's text: every "\r\n", "\r" or "\n" becomes "\r\n". Unlike NormalizeLineBreaks a
// break at the end is kept, since the editor then holds an empty last line.
std::string EditorLineBreaks(std::string_view text);

// Escapes text for a PHP single-quoted literal ('\' and '\'').
std::string QuotePhpSingle(std::string_view text);

// Escapes text for a PHP double-quoted literal ('\\', '"' and '$').
std::string QuotePhpDouble(std::string_view text);

// A PHP variable of that name: "$name" for a plain PHP identifier, else "${'name'}" with the name
// escaped, so a name never becomes code of its own. Empty for "this" and "GLOBALS", which PHP
// refuses to assign in any spelling: such a property is only a $Properties entry.
std::string PhpVariable(std::string_view name);

// The folder part of a file name, without a trailing slash: "." for a bare name, "/" for a file
// in the root.
std::string FolderOf(const std::string& fileName);

// Room for a text of the given size in an empty string. A large one is asked to be backed by
// huge pages: touching fresh memory for the first time is most of what writing megabytes costs,
// in a virtual machine above all, and a huge page is touched once where 512 pages would be.
void ReserveLargeText(std::string& text, size_t size);

// The folder of the running program, without a trailing slash.
std::string ExecutableDir();

// Replaces the file's content atomically: a temporary file beside it is written and renamed over
// it, so a failed write leaves the old file as it was. A new file gets `newFileMode` (less the
// umask); an existing one keeps its mode, and its owner and group where the process may set
// them. A file the user may not write (judged by its permission bits, also for root) is left
// untouched and reported; a file with more than one hard link is rewritten in place so the links
// stay one file. Throws EFileError naming the file and the reason.
void WriteFileAtomically(const std::string& fileName, std::string_view content,
                         unsigned newFileMode = 0666);

// Content too large to hold, written by WriteFileAtomically's rules as it comes: the pieces go
// to a temporary file (beside the file; in the temporary folder for a file that is rewritten in
// place, a device included) and Commit puts them where they belong. Without a Commit the file
// stays as it was and the temporary file goes. Errors are EFileError, worded as
// WriteFileAtomically words them.
class TAtomicFileWriter {
public:
    // Judges the file as WriteFileAtomically does and opens the temporary file.
    explicit TAtomicFileWriter(const std::string& fileName, unsigned newFileMode = 0666);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    // A write that fails leaves Size() bytes in the temporary file, the failed piece's start
    // among them.
    void Write(std::string_view piece);
    unsigned long long Size() const;
    // The bytes written so far, in order, in pieces of at most 64 KiB.
    void ReadBack(const std::function<void(std::string_view)>& piece) const;
    // The file is judged again, since it may have changed while the content came, and written.
    void Commit();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// NormalizeLineBreaks for text that comes in pieces: each piece is converted as it comes, a
// "\r\n" split between two pieces still counts once, and the break at the very end is left
// out once Finish says the text is complete. The kinds of the breaks replaced are kept (two bits
// each, nothing while they are all of one kind), so TLineBreakRestorer can give the text back as
// it came.
class TLineBreakConverter {
public:
    explicit TLineBreakConverter(std::string_view lineBreak = "\r\n");
    // Appends the converted piece to `out`. A break is handed on once more text follows it.
    void Convert(std::string_view piece, std::string& out);
    // The text has ended: a break at its end is left out.
    void Finish();

private:
    friend class TLineBreakRestorer;
    enum TBreak : unsigned char { brLF, brCR, brCRLF };
    void Pend(TBreak kind);
    TBreak KindOf(unsigned long long index) const;

    std::string FLineBreak;
    bool FPendingBreak = false;
    // A CR ended the last piece: a LF at the start of the next makes it one break with it.
    bool FPendingCR = false;
    // The last break was left out at the end of the text.
    bool FTrailingBreak = false;
    unsigned long long FBreaks = 0;
    TBreak FFirstKind = brLF;
    // Empty while every break is of the first kind.
    std::string FKinds;
};

// The text as it came into a TLineBreakConverter, from what the converter handed on (in pieces,
// in order). The converter's line break must consist of CR and LF characters only.
class TLineBreakRestorer {
public:
    explicit TLineBreakRestorer(const TLineBreakConverter& converter);
    void Restore(std::string_view converted, std::string& out);
    // The break left out at the end, if there was one.
    void Finish(std::string& out);

private:
    const TLineBreakConverter& FConverter;
    unsigned long long FNext = 0;
    size_t FMatched = 0;
};

// Reads a whole file. Throws EFileError naming the file and the reason.
std::string ReadFileText(const std::string& fileName);
