#include "base/SysUtilsU.h"

#include "base/ExceptionsU.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    TTempFile(int fd, std::string name) : FFd(fd), FName(std::move(name)) {}
    ~TTempFile() {
        if (FFd >= 0)
            ::close(FFd);
        if (!FName.empty())
            ::unlink(FName.c_str());
    }
    int Close() {
        int rc = ::close(FFd);
        FFd = -1;
        return rc;
    }
    const std::string& Name() const { return FName; }
    void Release() { FName.clear(); }

private:
    int FFd;
    std::string FName;
};

void WriteAll(int fd, std::string_view content, const std::string& fileName) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EFileError(FileErrorText("Cannot write file", fileName, errno));
        }
        p += written;
        left -= size_t(written);
    }
}

// For what cannot be replaced by a new file: a file with other hard links, one whose owner a
// new file could not keep, and devices or pipes. Not atomic, so the space is claimed first: a
// full disk then fails before any byte has changed.
void RewriteInPlace(const std::string& fileName, const struct stat& expected,
                    std::string_view content) {
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    TTempFile file(fd, std::string());
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != expected.st_dev ||
        opened.st_ino != expected.st_ino)
        throw EFileError(FileErrorText("Cannot create file", fileName, EAGAIN));
    if (!S_ISREG(opened.st_mode)) {
        WriteAll(fd, content, fileName);
        if (file.Close() != 0)
            throw EFileError(FileErrorText("Cannot write file", fileName, errno));
        return;
    }
    if (off_t(content.size()) > opened.st_size) {
        const int error = ::posix_fallocate(fd, 0, off_t(content.size()));
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL)
            throw EFileError(FileErrorText("Cannot write file", fileName, error));
    }
    // Written over the old bytes and cut to length afterwards, so the file is never empty
    // in between.
    WriteAll(fd, content, fileName);
    if (::ftruncate(fd, off_t(content.size())) != 0 || (::fdatasync(fd) != 0 && errno != EINVAL))
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    if (file.Close() != 0)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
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
    if (requestedName.empty())
        throw EFileError("Cannot create file \"\". " + SystemReason(ENOENT));
    // Replacing a symbolic link would cut it: write to the file it points at instead.
    std::string fileName = requestedName;
    struct stat link {};
    if (::lstat(requestedName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(requestedName.c_str(), nullptr)) {
            fileName = resolved;
            ::free(resolved);
        } else {
            // A link to a file not there yet: the file is created where the link points.
            std::string target(4096, '\0');
            const ssize_t length = ::readlink(requestedName.c_str(), target.data(), target.size());
            if (length > 0) {
                target.resize(size_t(length));
                fileName = target[0] == '/' ? target : FolderOf(requestedName) + "/" + target;
            }
        }
    }
    size_t slash = fileName.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (base.empty())
        throw EFileError(FileErrorText("Cannot create file", fileName, EISDIR));

    struct stat existing {};
    bool exists = ::stat(fileName.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw EFileError(FileErrorText("Cannot create file", fileName, EISDIR));
    // Renaming over a file needs only the folder's permission: a file the user may not write
    // must not be replaced behind its back.
    if (exists && !MayWrite(fileName, existing.st_mode))
        throw EFileError(FileErrorText("Cannot create file", fileName, EACCES));
    // A file with other hard links is rewritten in place so the links stay one file; a device
    // or pipe (--output /dev/stdout) is written, never replaced. So is a file whose owner a new
    // file could not keep: replacing it would hand another user's file to the writer.
    const bool foreignOwner = exists && existing.st_uid != ::geteuid() && ::geteuid() != 0;
    if (exists && (existing.st_nlink > 1 || !S_ISREG(existing.st_mode) || foreignOwner)) {
        RewriteInPlace(fileName, existing, content);
        return;
    }

    std::string tempName = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    TTempFile temp(fd, tempName);

    mode_t mode;
    if (exists) {
        mode = existing.st_mode & 07777;
        // Keep the owner and group: the owner is the writer's own (or root may set any), and
        // a group the writer is not in stays as the writer's group, as any editor's save does.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
            ::fchown(fd, uid_t(-1), existing.st_gid) != 0) {
        }
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = mode_t(newFileMode) & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));

    WriteAll(fd, content, fileName);
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    if (temp.Close() != 0)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    if (::rename(temp.Name().c_str(), fileName.c_str()) != 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    temp.Release();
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
