#include "base/SysUtilsU.h"

#include "base/ExceptionsU.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}


// UTF-8 text as UTF-16 code units. A byte that starts no valid sequence (overlong forms and
// encoded surrogates included) becomes U+FFFD, as the Qt the program compared with before does.
std::u16string Utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t p = 0; p < s.size();) {
        const auto lead = static_cast<unsigned char>(s[p]);
        if (lead < 0x80) {
            out += char16_t(lead);
            ++p;
            continue;
        }
        const size_t length = (lead >> 5) == 0x06   ? 2
                              : (lead >> 4) == 0x0E ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        char32_t c = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length != 0 && p + length <= s.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[p + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= smallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!valid) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        p += length;
    }
    return out;
}

struct TFolding {
    char32_t From, To;
};

const TFolding kFoldings[] = {
#include "base/CaseFoldingU.inc"
};

char32_t FoldCase(char32_t c) {
    const auto it = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), c,
                                     [](const TFolding& f, char32_t x) { return f.From < x; });
    return it != std::end(kFoldings) && it->From == c ? it->To : c;
}

// One UTF-16 unit folded; a low surrogate after a high one folds as the low half of the folded
// pair, so characters beyond the first plane compare by their folding too.
int FoldedUnit(const std::u16string& s, size_t i) {
    const char16_t u = s[i];
    if (u >= 0xDC00 && u <= 0xDFFF && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF) {
        const char32_t c = 0x10000 + ((char32_t(s[i - 1]) - 0xD800) << 10) + (u - 0xDC00);
        return int(0xDC00 + ((FoldCase(c) - 0x10000) & 0x3FF));
    }
    return int(FoldCase(u));
}

int CompareFolded(std::string_view a, std::string_view b) {
    const std::u16string x = Utf16(a), y = Utf16(b);
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const int diff = FoldedUnit(x, i) - FoldedUnit(y, i);
        if (diff != 0)
            return diff < 0 ? -1 : 1;
    }
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

std::string SystemReason(int error) { return std::strerror(error); }

std::string FileErrorText(const char* what, const std::string& fileName, int error) {
    return std::string(what) + " \"" + fileName + "\". " + SystemReason(error);
}

// Closes a descriptor and removes the temporary file unless released.
class TTempFile {
public:
    TTempFile() = default;
    TTempFile(int fd, std::string name) : FFd(fd), FName(std::move(name)) {}
    TTempFile(TTempFile&& other) noexcept : FFd(other.FFd), FName(std::move(other.FName)) {
        other.FFd = -1;
        other.FName.clear();
    }
    TTempFile& operator=(TTempFile&& other) noexcept {
        std::swap(FFd, other.FFd);
        std::swap(FName, other.FName);
        return *this;
    }
    ~TTempFile() {
        if (FFd >= 0)
            ::close(FFd);
        if (!FName.empty())
            ::unlink(FName.c_str());
    }
    int Fd() const { return FFd; }
    int Close() {
        int rc = ::close(FFd);
        FFd = -1;
        return rc;
    }
    const std::string& Name() const { return FName; }
    void Release() { FName.clear(); }

private:
    int FFd = -1;
    std::string FName;
};

// Writes everything; `written` counts what reached the file, also when a write fails.
void WriteAll(int fd, std::string_view content, const std::string& fileName,
              unsigned long long* written = nullptr) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t count = ::write(fd, p, left);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw EFileError(FileErrorText("Cannot write file", fileName, errno));
        }
        p += count;
        left -= size_t(count);
        if (written)
            *written += size_t(count);
    }
}

// Copies the first `size` bytes of `from` into `to` at its position.
void CopyContent(int from, unsigned long long size, int to, const std::string& fileName) {
    std::string buffer(std::min<unsigned long long>(size, 256 * 1024), '\0');
    unsigned long long done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(from, buffer.data(),
                    size_t(std::min<unsigned long long>(buffer.size(), size - done)), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw EFileError(FileErrorText("Cannot write file", fileName, got < 0 ? errno : EIO));
        WriteAll(to, std::string_view(buffer.data(), size_t(got)), fileName);
        done += size_t(got);
    }
}

// For what cannot be replaced by a new file: a file with other hard links, one whose owner a
// new file could not keep, and devices or pipes. Not atomic, so the space is claimed first: a
// full disk then fails before any byte has changed. `write` writes the `size` bytes of content.
template <typename F>
void RewriteInPlace(const std::string& fileName, const struct stat& expected,
                    unsigned long long size, F write) {
    // A pipe is reached through /proc/self/fd, itself a link; the identity check below still
    // makes sure the file opened is the one judged.
    int fd = ::open(fileName.c_str(),
                    O_WRONLY | O_CLOEXEC | (S_ISREG(expected.st_mode) ? O_NOFOLLOW : 0));
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    TTempFile file(fd, std::string());
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != expected.st_dev ||
        opened.st_ino != expected.st_ino)
        throw EFileError(FileErrorText("Cannot create file", fileName, EAGAIN));
    if (!S_ISREG(opened.st_mode)) {
        write(fd);
        if (file.Close() != 0)
            throw EFileError(FileErrorText("Cannot write file", fileName, errno));
        return;
    }
    if (off_t(size) > opened.st_size) {
        const int error = ::posix_fallocate(fd, 0, off_t(size));
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL)
            throw EFileError(FileErrorText("Cannot write file", fileName, error));
    }
    // Written over the old bytes and cut to length afterwards, so the file is never empty
    // in between.
    write(fd);
    if (::ftruncate(fd, off_t(size)) != 0 || (::fdatasync(fd) != 0 && errno != EINVAL))
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    if (file.Close() != 0)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
}

// A file about to be written, judged by WriteFileAtomically's rules.
struct TWriteTarget {
    // The file itself: a symbolic link is followed.
    std::string FileName;
    bool Exists = false;
    struct stat Existing {};
    // Rewritten where it is rather than replaced by a new file.
    bool InPlace = false;
};

TWriteTarget JudgeWriteTarget(const std::string& requestedName) {
    if (requestedName.empty())
        throw EFileError("Cannot create file \"\". " + SystemReason(ENOENT));
    TWriteTarget target;
    // Replacing a symbolic link would cut it: write to the file it points at instead.
    target.FileName = requestedName;
    struct stat link {};
    if (::lstat(requestedName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(requestedName.c_str(), nullptr)) {
            target.FileName = resolved;
            ::free(resolved);
        } else {
            // A link to a file not there yet: the file is created where the link points.
            std::string linked(4096, '\0');
            const ssize_t length = ::readlink(requestedName.c_str(), linked.data(), linked.size());
            if (length > 0) {
                linked.resize(size_t(length));
                target.FileName =
                    linked[0] == '/' ? linked : FolderOf(requestedName) + "/" + linked;
            }
        }
    }
    const std::string& fileName = target.FileName;
    const size_t slash = fileName.rfind('/');
    if (slash + 1 == fileName.size())
        throw EFileError(FileErrorText("Cannot create file", fileName, EISDIR));

    target.Exists = ::stat(fileName.c_str(), &target.Existing) == 0;
    const struct stat& existing = target.Existing;
    if (target.Exists && S_ISDIR(existing.st_mode))
        throw EFileError(FileErrorText("Cannot create file", fileName, EISDIR));
    // Renaming over a file needs only the folder's permission: a file the user may not write
    // must not be replaced behind its back.
    if (target.Exists && !MayWrite(fileName, existing.st_mode))
        throw EFileError(FileErrorText("Cannot create file", fileName, EACCES));
    // A file with other hard links is rewritten in place so the links stay one file; a device
    // or pipe (--output /dev/stdout) is written, never replaced. So is a file whose owner a new
    // file could not keep: replacing it would hand another user's file to the writer.
    const bool foreignOwner = target.Exists && existing.st_uid != ::geteuid() && ::geteuid() != 0;
    target.InPlace =
        target.Exists && (existing.st_nlink > 1 || !S_ISREG(existing.st_mode) || foreignOwner);
    return target;
}

// The mode and owner the file will have: an existing file's own, else newFileMode less the umask.
void SetReplacementMode(int fd, const TWriteTarget& target, unsigned newFileMode) {
    mode_t mode;
    if (target.Exists) {
        mode = target.Existing.st_mode & 07777;
        // Keep the owner and group: the owner is the writer's own (or root may set any), and
        // a group the writer is not in stays as the writer's group, as any editor's save does.
        if (::fchown(fd, target.Existing.st_uid, target.Existing.st_gid) != 0 &&
            ::fchown(fd, uid_t(-1), target.Existing.st_gid) != 0) {
        }
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = mode_t(newFileMode) & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        throw EFileError(FileErrorText("Cannot create file", target.FileName, errno));
}

// The temporary file beside the target that will be renamed over it.
TTempFile CreateReplacement(const TWriteTarget& target, unsigned newFileMode) {
    const std::string& fileName = target.FileName;
    const size_t slash = fileName.rfind('/');
    std::string tempName = slash == std::string::npos ? "." + fileName + ".XXXXXX"
                                                      : fileName.substr(0, slash + 1) + "." +
                                                            fileName.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    TTempFile temp(fd, tempName);
    SetReplacementMode(fd, target, newFileMode);
    return temp;
}

// Puts the written replacement in place of the file, once it is on the disk.
void Replace(TTempFile& temp, const std::string& fileName) {
    if (::fdatasync(temp.Fd()) != 0 && errno != EINVAL)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    if (temp.Close() != 0)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    if (::rename(temp.Name().c_str(), fileName.c_str()) != 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    temp.Release();
}

// A file without a name in the temporary folder, for content that will be copied into a file
// written in place: that file's own folder may be /dev or another user's.
TTempFile CreateSpool(const std::string& fileName) {
    const char* folder = std::getenv("TMPDIR");
    const std::string dir = folder && *folder ? folder : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Not every file system has unnamed files.
        std::string name = dir + "/plintor-XXXXXX";
        fd = ::mkstemp(name.data());
        if (fd < 0)
            throw EFileError(FileErrorText("Cannot create file", fileName, errno));
        ::unlink(name.c_str());
    }
    return TTempFile(fd, std::string());
}

} // namespace

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

int IndexOfText(const std::vector<std::string>& names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name))
            return int(i);
    return -1;
}

bool MayWrite(const std::string& fileName, unsigned mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(fileName.c_str(), W_OK) == 0;
}

bool FileExists(const std::string& fileName) {
    return !fileName.empty() && ::access(fileName.c_str(), F_OK) == 0;
}

bool SameText(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b))
        return SameAscii(a, b);
    return CompareFolded(a, b) == 0;
}

int CompareText(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    return CompareFolded(a, b);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        size_t start = p;
        while (p < n && text[p] != '\r' && text[p] != '\n')
            ++p;
        lines.emplace_back(text.substr(start, p - start));
        if (p < n && text[p] == '\r')
            ++p;
        if (p < n && text[p] == '\n')
            ++p;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineBreak) {
    std::string result;
    size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + lineBreak.size();
    result.reserve(size);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            result += lineBreak;
        result += lines[i];
    }
    return result;
}

std::string NormalizeLineBreaks(std::string_view text, std::string_view lineBreak) {
    return JoinLines(SplitLines(text), lineBreak);
}

std::string ReplaceLineBreaks(std::string_view text, std::string_view lineBreak) {
    std::string result;
    result.reserve(text.size());
    for (size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '\r' || c == '\n') {
            result += lineBreak;
            if (c == '\r' && p + 1 < text.size() && text[p + 1] == '\n')
                ++p;
        } else {
            result += c;
        }
    }
    return result;
}

std::string EditorLineBreaks(std::string_view text) { return ReplaceLineBreaks(text, "\r\n"); }

namespace {

// The text with a backslash before each character `special` names. Model code for large
// schemas escapes every name, so the test is a plain function call, not a search.
template <typename F> std::string Escaped(std::string_view text, F special) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (special(c))
            result += '\\';
        result += c;
    }
    return result;
}

} // namespace

std::string QuotePhpSingle(std::string_view text) {
    return Escaped(text, [](char c) { return c == '\\' || c == '\''; });
}

std::string QuotePhpDouble(std::string_view text) {
    return Escaped(text, [](char c) { return c == '\\' || c == '"' || c == '$'; });
}

std::string PhpVariable(std::string_view name) {
    auto letter = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    };
    bool plain = !name.empty() && letter(static_cast<unsigned char>(name[0]));
    for (size_t i = 1; plain && i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        plain = letter(c) || (c >= '0' && c <= '9');
    }
    if (name == "this" || name == "GLOBALS")
        return std::string();
    if (plain)
        return "$" + std::string(name);
    return "${'" + QuotePhpSingle(name) + "'}";
}

std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : fileName.substr(0, slash);
}

void ReserveLargeText(std::string& text, size_t size) {
    text.reserve(size);
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (size < 2 * kHugePage)
        return;
    const auto begin = reinterpret_cast<uintptr_t>(text.data());
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (begin + text.capacity()) & ~(kHugePage - 1);
    // Only advice: without huge pages the text is simply written in small ones.
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

std::string ExecutableDir() {
    std::string path(4096, '\0');
    ssize_t len = ::readlink("/proc/self/exe", path.data(), path.size());
    if (len <= 0)
        return ".";
    path.resize(size_t(len));
    return FolderOf(path);
}

void WriteFileAtomically(const std::string& requestedName, std::string_view content,
                         unsigned newFileMode) {
    const TWriteTarget target = JudgeWriteTarget(requestedName);
    if (target.InPlace) {
        RewriteInPlace(target.FileName, target.Existing, content.size(),
                       [&](int fd) { WriteAll(fd, content, target.FileName); });
        return;
    }
    TTempFile temp = CreateReplacement(target, newFileMode);
    WriteAll(temp.Fd(), content, target.FileName);
    Replace(temp, target.FileName);
}

struct TAtomicFileWriter::TImpl {
    std::string RequestedName;
    unsigned NewFileMode;
    TWriteTarget Target;
    TTempFile Temp;
    // Temp lies beside the file, ready to be renamed over it; else it is a spool.
    bool Beside = false;
    unsigned long long Size = 0;
    unsigned long long WrittenBack = 0;
};

namespace {

// Large content is handed to the disk while it comes, so the sync before the rename does not
// wait for all of it at once.
constexpr unsigned long long kWriteBackStep = 2ull * 1024 * 1024;

} // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& fileName, unsigned newFileMode)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->RequestedName = fileName;
    FImpl->NewFileMode = newFileMode;
    FImpl->Target = JudgeWriteTarget(fileName);
    FImpl->Beside = !FImpl->Target.InPlace;
    FImpl->Temp = FImpl->Beside ? CreateReplacement(FImpl->Target, newFileMode)
                                : CreateSpool(FImpl->Target.FileName);
}

TAtomicFileWriter::~TAtomicFileWriter() = default;

void TAtomicFileWriter::Write(std::string_view piece) {
    TImpl& d = *FImpl;
    WriteAll(d.Temp.Fd(), piece, d.Target.FileName, &d.Size);
    if (d.Beside && d.Size - d.WrittenBack >= kWriteBackStep) {
        ::sync_file_range(d.Temp.Fd(), off_t(d.WrittenBack), off_t(d.Size - d.WrittenBack),
                          SYNC_FILE_RANGE_WRITE);
        d.WrittenBack = d.Size;
    }
}

unsigned long long TAtomicFileWriter::Size() const {
    return FImpl->Size;
}

void TAtomicFileWriter::ReadBack(const std::function<void(std::string_view)>& piece) const {
    const TImpl& d = *FImpl;
    std::string buffer(64 * 1024, '\0');
    for (unsigned long long done = 0; done < d.Size;) {
        const ssize_t got = ::pread(
            d.Temp.Fd(), buffer.data(),
            size_t(std::min<unsigned long long>(buffer.size(), d.Size - done)), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw EFileError(
                FileErrorText("Cannot read file", d.Target.FileName, got < 0 ? errno : EIO));
        piece(std::string_view(buffer.data(), size_t(got)));
        done += size_t(got);
    }
}

void TAtomicFileWriter::Commit() {
    TImpl& d = *FImpl;
    const TWriteTarget now = JudgeWriteTarget(d.RequestedName);
    if (now.InPlace) {
        RewriteInPlace(now.FileName, now.Existing, d.Size,
                       [&](int fd) { CopyContent(d.Temp.Fd(), d.Size, fd, now.FileName); });
        return;
    }
    if (!d.Beside || now.FileName != d.Target.FileName) {
        // The file became one that is replaced, or the link another file: the content moves
        // to a replacement beside it.
        TTempFile replacement = CreateReplacement(now, d.NewFileMode);
        CopyContent(d.Temp.Fd(), d.Size, replacement.Fd(), now.FileName);
        Replace(replacement, now.FileName);
        return;
    }
    if (now.Exists != d.Target.Exists || now.Existing.st_mode != d.Target.Existing.st_mode ||
        now.Existing.st_uid != d.Target.Existing.st_uid ||
        now.Existing.st_gid != d.Target.Existing.st_gid)
        SetReplacementMode(d.Temp.Fd(), now, d.NewFileMode);
    Replace(d.Temp, now.FileName);
}

namespace {

// The first CR or LF in [p, end), or end.
const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask != 0)
            return p + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; p < end; ++p)
        if (*p == '\r' || *p == '\n')
            return p;
    return end;
}

} // namespace

TLineBreakConverter::TLineBreakConverter(std::string_view lineBreak) : FLineBreak(lineBreak) {}

void TLineBreakConverter::Pend(TBreak kind) {
    if (FBreaks == 0)
        FFirstKind = kind;
    else if (FKinds.empty() && kind != FFirstKind)
        // The first break of another kind: from now on each break's kind is kept, four a byte.
        FKinds.assign(size_t((FBreaks + 3) / 4), char(FFirstKind * 0x55));
    if (!FKinds.empty()) {
        const size_t byte = size_t(FBreaks / 4);
        const int shift = int(FBreaks % 4) * 2;
        if (byte == FKinds.size())
            FKinds += '\0';
        FKinds[byte] = char((FKinds[byte] & ~(3 << shift)) | (kind << shift));
    }
    ++FBreaks;
    FPendingBreak = true;
}

TLineBreakConverter::TBreak TLineBreakConverter::KindOf(unsigned long long index) const {
    if (FKinds.empty())
        return FFirstKind;
    return TBreak((static_cast<unsigned char>(FKinds[size_t(index / 4)]) >> ((index % 4) * 2)) & 3);
}

void TLineBreakConverter::Convert(std::string_view piece, std::string& out) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    if (p == end)
        return;
    if (FPendingCR) {
        FPendingCR = false;
        if (*p == '\n') {
            Pend(brCRLF);
            ++p;
        } else {
            Pend(brCR);
        }
    }
    while (p < end) {
        const char* found = FindLineBreak(p, end);
        if (found != p) {
            if (FPendingBreak) {
                out += FLineBreak;
                FPendingBreak = false;
            }
            out.append(p, size_t(found - p));
        }
        if (found == end)
            break;
        if (FPendingBreak) {
            out += FLineBreak;
            FPendingBreak = false;
        }
        if (*found == '\n') {
            Pend(brLF);
            p = found + 1;
        } else if (found + 1 == end) {
            // The LF that would make it one break may start the next piece.
            FPendingCR = true;
            p = end;
        } else if (found[1] == '\n') {
            Pend(brCRLF);
            p = found + 2;
        } else {
            Pend(brCR);
            p = found + 1;
        }
    }
}

void TLineBreakConverter::Finish() {
    if (FPendingCR) {
        FPendingCR = false;
        Pend(brCR);
    }
    if (FPendingBreak) {
        FPendingBreak = false;
        FTrailingBreak = true;
    }
}

TLineBreakRestorer::TLineBreakRestorer(const TLineBreakConverter& converter)
    : FConverter(converter) {}

namespace {

const char* const kRawBreaks[] = {"\n", "\r", "\r\n"};

} // namespace

void TLineBreakRestorer::Restore(std::string_view converted, std::string& out) {
    const char* p = converted.data();
    const char* const end = p + converted.size();
    while (p < end) {
        const char* found = FindLineBreak(p, end);
        out.append(p, size_t(found - p));
        for (p = found; p < end && (*p == '\r' || *p == '\n'); ++p)
            if (++FMatched == FConverter.FLineBreak.size()) {
                FMatched = 0;
                out += kRawBreaks[FConverter.KindOf(FNext++)];
            }
    }
}

void TLineBreakRestorer::Finish(std::string& out) {
    if (FConverter.FTrailingBreak)
        out += kRawBreaks[FConverter.KindOf(FConverter.FBreaks - 1)];
}

std::string ReadFileText(const std::string& fileName) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot open file", fileName, errno));
    TTempFile guard(fd, std::string());
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        throw EFileError(FileErrorText("Cannot open file", fileName, EISDIR));
    // Read straight into the result: project files can be megabytes.
    std::string result;
    size_t used = 0;
    result.resize(st.st_size > 0 ? size_t(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == result.size())
            result.resize(result.size() * 2);
        ssize_t got = ::read(fd, result.data() + used, result.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EFileError(FileErrorText("Cannot read file", fileName, errno));
        }
        if (got == 0)
            break;
        used += size_t(got);
    }
    result.resize(used);
    return result;
}
