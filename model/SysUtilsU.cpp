/*
 * Case-insensitive text comparison, CRLF line normalization, PHP string escaping, and whole-file
 * reading and atomic writing, all on byte strings taken as UTF-8. The comparisons take a
 * byte-by-byte ASCII path and pass any text with a byte of 0x80 or above to QString's
 * case-insensitive compare. NormalizeLineBreaks is SplitLines followed by JoinLines.
 * WriteFileAtomically and ReadFileText share TTempFile, which closes a descriptor on every exit
 * and unlinks the temporary file unless Release is called after the rename. Each failure becomes
 * an EFileError whose text FileErrorText builds from the file name and strerror.
 */
#include "model/SysUtilsU.h"

#include "errors/ExceptionsU.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns false at the first byte of 0x80 or above, which starts every multi-byte UTF-8 sequence
// and every invalid byte. Empty text counts as ASCII.
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Folds only A to Z, with no locale, so the ASCII paths of SameText and CompareText treat every
// other byte as its own case.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string SystemReason(int error) { return std::strerror(error); }

// Example: FileErrorText("Cannot open file", "a.txt", ENOENT) gives Cannot open file "a.txt".
// followed by the system's text for ENOENT.
std::string FileErrorText(const char* what, const std::string& fileName, int error) {
    return std::string(what) + " \"" + fileName + "\". " + SystemReason(error);
}

// Closes a descriptor and removes the temporary file unless released.
class TTempFile {
public:
    // Takes ownership of fd. An empty name, as ReadFileText passes, means only the descriptor is
    // closed and no file is unlinked.
    TTempFile(int fd, std::string name) : FFd(fd), FName(std::move(name)) {}
    ~TTempFile() {
        if (FFd >= 0)
            ::close(FFd);
        if (!FName.empty())
            ::unlink(FName.c_str());
    }
    int Fd() const { return FFd; }
    // Sets FFd to -1 whatever close returns, so the destructor never closes the descriptor a
    // second time.
    int Close() {
        int rc = ::close(FFd);
        FFd = -1;
        return rc;
    }
    const std::string& Name() const { return FName; }
    // Called once the rename has put the temporary file in place, so the destructor no longer
    // unlinks a name that now belongs to the target.
    void Release() { FName.clear(); }

private:
    int FFd;
    std::string FName;
};

} // namespace

bool SameText(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        // Folding A to Z keeps each byte one byte, so ASCII texts of different lengths can never
        // be equal.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (AsciiLower(a[i]) != AsciiLower(b[i]))
                return false;
        return true;
    }
    return QString::compare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                            QString::fromUtf8(b.data(), qsizetype(b.size())),
                            Qt::CaseInsensitive) == 0;
}

int CompareText(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        // With a common prefix, the shorter text sorts first: "ab" comes before "abc".
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    // If either text has a non-ASCII byte, both are decoded from UTF-8 and QString decides the
    // order.
    return QString::compare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                            QString::fromUtf8(b.data(), qsizetype(b.size())),
                            Qt::CaseInsensitive);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        size_t start = p;
        // Scans to the next CR or LF; a CR directly followed by LF is taken as one break. So
        // "a\r\nb" gives two lines, and "a\n\nb" gives three, the middle one empty.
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

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string result;
    size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    result.reserve(size);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            result += "\r\n";
        result += lines[i];
    }
    return result;
}

std::string NormalizeLineBreaks(std::string_view text) { return JoinLines(SplitLines(text)); }

std::string QuotePhpSingle(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // Only backslash and single quote get a backslash in front: it's becomes it\'s.
        if (c == '\\' || c == '\'')
            result += '\\';
        result += c;
    }
    return result;
}

std::string QuotePhpDouble(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // The dollar sign is escaped as well, so "$x" stays literal text in a PHP double-quoted
        // string instead of naming a variable.
        if (c == '\\' || c == '"' || c == '$')
            result += '\\';
        result += c;
    }
    return result;
}

std::string ExecutableDir() {
    std::string path(4096, '\0');
    // Reads the /proc/self/exe link. readlink does not NUL-terminate, so the string is cut to the
    // returned length; a failure falls back to the current folder ".".
    ssize_t len = ::readlink("/proc/self/exe", path.data(), path.size());
    if (len <= 0)
        return ".";
    path.resize(size_t(len));
    size_t slash = path.rfind('/');
    // A program in the root folder gives "/" rather than an empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void WriteFileAtomically(const std::string& requestedName, std::string_view content,
                         unsigned newFileMode) {
    if (requestedName.empty())
        throw EFileError("Cannot create file \"\". " + SystemReason(ENOENT));
    // Replacing a symbolic link would cut it: write to the file it points at instead.
    std::string fileName = requestedName;
    struct stat link {};
    // lstat sees the link itself. If realpath cannot resolve the link, the link's own name stays
    // the target.
    if (::lstat(requestedName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(requestedName.c_str(), nullptr)) {
            fileName = resolved;
            ::free(resolved);
        }
    }
    size_t slash = fileName.rfind('/');
    // dir keeps its trailing slash, so "out/a.php" gets the temporary name "out/.a.php.XXXXXX",
    // with the X's replaced by mkstemp. A bare name puts ".a.php.XXXXXX" in the current folder.
    std::string dir = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (base.empty())
        throw EFileError(FileErrorText("Cannot create file", fileName, EISDIR));

    struct stat existing {};
    bool exists = ::stat(fileName.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw EFileError(FileErrorText("Cannot create file", fileName, EISDIR));

    std::string tempName = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    // The temporary file sits in the target's own folder, so the final rename stays within one
    // file system.
    int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    TTempFile temp(fd, tempName);

    mode_t mode;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once.
        // Example: 0666 with umask 022 gives 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = mode_t(newFileMode) & ~mask;
    }
    // mkstemp creates the file as 0600, so the mode is set explicitly before any content is
    // written.
    if (::fchmod(fd, mode) != 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));

    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        // write may write fewer bytes than asked; the loop resumes after a partial write and after
        // EINTR.
        ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EFileError(FileErrorText("Cannot write file", fileName, errno));
        }
        p += written;
        left -= size_t(written);
    }
    // Data reaches the disk before the rename makes it visible. EINVAL, from a file that cannot be
    // synced, is not treated as an error.
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    if (temp.Close() != 0)
        throw EFileError(FileErrorText("Cannot write file", fileName, errno));
    // rename replaces the target in one step, so readers see either the old content or the new
    // one.
    if (::rename(temp.Name().c_str(), fileName.c_str()) != 0)
        throw EFileError(FileErrorText("Cannot create file", fileName, errno));
    temp.Release();
}

std::string ReadFileText(const std::string& fileName) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot open file", fileName, errno));
    // Only closes the descriptor; the empty name leaves the file in place.
    TTempFile guard(fd, std::string());
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        throw EFileError(FileErrorText("Cannot open file", fileName, EISDIR));
    // Read straight into the result: project files can be megabytes.
    std::string result;
    size_t used = 0;
    // One byte more than the file's size lets the read that returns 0 come without a resize: a
    // 100-byte file reads 100 bytes into 101, then gets end of file. A reported size of 0 starts
    // at 65536 bytes and doubles whenever the buffer is full.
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
