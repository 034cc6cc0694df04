#include "run/GeneratedFilesU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

const char* const kManifestName = ".plintor-manifest";

namespace {

// The path as the message shows it: a NUL byte or a line break made visible.
std::string Shown(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '\0')
            out += "\\0";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

[[noreturn]] void Refuse(std::string_view path, const std::string& reason) {
    throw EGeneratedPath("plintor_file(): the path \"" + Shown(path) + "\" " + reason);
}

} // namespace

std::string NormalizeGeneratedPath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        Refuse(path, "contains a NUL byte");
    // The manifest holds one path per line.
    if (path.find_first_of("\r\n") != std::string_view::npos)
        Refuse(path, "contains a line break");
    if (!path.empty() && path[0] == '/')
        Refuse(path, "is absolute; give a path relative to the output folder");
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment.empty())
            Refuse(path, "has an empty segment");
        if (segment == "..") {
            if (segments.empty())
                Refuse(path, "leaves the output folder");
            segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (segments.empty())
        Refuse(path, "names the output folder itself, not a file in it");
    std::string normalized;
    for (const auto& segment : segments) {
        if (!normalized.empty())
            normalized += '/';
        normalized += segment;
    }
    if (normalized == kManifestName)
        Refuse(path, "is the manifest in which Plintor lists the files it generated");
    return normalized;
}

namespace {

// The real path of an existing file or folder; empty when it cannot be resolved.
std::string RealPath(const std::string& name) {
    char* resolved = realpath(name.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool Inside(const std::string& root, const std::string& path) {
    if (root == "/")
        return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

} // namespace

namespace {

// CheckGeneratedPathLinks below the folder's real path (empty: the folder is not there yet).
void CheckLinksBelow(const std::string& root, const std::string& path) {
    if (root.empty())
        return; // a folder still to be made holds no links
    std::string current = root;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const std::string next = current + (current == "/" ? "" : "/") + segment;
        struct stat st;
        if (lstat(next.c_str(), &st) != 0)
            return; // what does not exist yet is made inside the folder
        if (S_ISLNK(st.st_mode)) {
            const std::string target = RealPath(next);
            const std::string shownLink = path.substr(0, slash == std::string::npos ? path.size() : slash);
            if (target.empty())
                Refuse(path, "passes through the symbolic link \"" + shownLink +
                                 "\", whose target does not exist");
            if (!Inside(root, target))
                Refuse(path, "passes through the symbolic link \"" + shownLink +
                                 "\", which points outside the output folder");
            current = target;
        } else {
            current = next;
        }
        if (slash == std::string::npos)
            return;
        start = slash + 1;
    }
}

std::string RootOf(const std::string& folder) {
    return RealPath(folder.empty() ? std::string(".") : folder);
}

// The folder's real path for many checks, looked up once, or while the folder is still to be
// made (by the writing) until it is there.
class TLinkChecker {
public:
    TLinkChecker(std::string folder, bool madeMeanwhile)
        : FFolder(std::move(folder)), FMadeMeanwhile(madeMeanwhile), FRoot(RootOf(FFolder)) {
        struct stat st;
        FMissing = FRoot.empty() && !FMadeMeanwhile &&
                   ::stat(FFolder.empty() ? "." : FFolder.c_str(), &st) != 0 && errno == ENOENT;
    }
    void Check(const std::string& path) {
        if (FRoot.empty() && FMadeMeanwhile)
            FRoot = RootOf(FFolder);
        CheckLinksBelow(FRoot, path);
    }
    // The folder is not there (and the plan makes none): neither is any file in it.
    bool FolderMissing() const { return FMissing; }

private:
    std::string FFolder;
    bool FMadeMeanwhile;
    std::string FRoot;
    bool FMissing = false;
};

} // namespace

void CheckGeneratedPathLinks(const std::string& folder, const std::string& path) {
    CheckLinksBelow(RootOf(folder), path);
}

// ---------------------------------------------------------------------------------------------
// SHA-256 (FIPS 180-4), so that the command line needs no cryptography library.

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

using TState = std::array<uint32_t, 8>;

void Compress(TState& h, const unsigned char* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            kRound[size_t(i)] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

void CompressBlocks(TState& h, const unsigned char* data, size_t blocks) {
    for (size_t i = 0; i < blocks; ++i)
        Compress(h, data + 64 * i);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The processor's SHA instructions, where it has them: a run's files are hashed twice over
// (each file's bytes for the manifest, old files to tell Plintor's own from edited ones), and
// these are several times faster than the rounds in plain code.
__attribute__((target("sha,sse4.1"))) void CompressBlocksSha(TState& h, const unsigned char* data,
                                                              size_t blocks) {
    const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The state as the instructions hold it: ABEF and CDGH.
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
    t = _mm_shuffle_epi32(t, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(t, state1, 8);
    state1 = _mm_blend_epi16(state1, t, 0xF0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i saved0 = state0, saved1 = state1;
        // The message schedule, four words to a vector, the last four vectors at a time.
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                    byteOrder);
        for (int g = 0; g < 16; ++g) {
            __m128i& current = w[g % 4];
            __m128i message = _mm_add_epi32(
                current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[size_t(4 * g)])));
            state1 = _mm_sha256rnds2_epu32(state1, state0, message);
            if (g >= 3 && g <= 14) {
                __m128i& next = w[(g + 1) % 4];
                next = _mm_add_epi32(next, _mm_alignr_epi8(current, w[(g + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, current);
            }
            message = _mm_shuffle_epi32(message, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, message);
            if (g >= 1 && g <= 12) {
                __m128i& previous = w[(g + 3) % 4];
                previous = _mm_sha256msg1_epu32(previous, current);
            }
        }
        state0 = _mm_add_epi32(state0, saved0);
        state1 = _mm_add_epi32(state1, saved1);
    }
    t = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(t, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, t, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), state1);
}

bool HasShaInstructions() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3))
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
    }();
    return has;
}
#endif

std::string Sha256With(std::string_view bytes,
                       void (*compress)(TState&, const unsigned char*, size_t)) {
    TState h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t full = bytes.size() / 64;
    compress(h, data, full);
    unsigned char tail[128] = {0};
    const size_t rest = bytes.size() % 64;
    std::memcpy(tail, data + 64 * full, rest);
    tail[rest] = 0x80;
    const size_t tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - size_t(i)] = static_cast<unsigned char>(bits >> (8 * i));
    compress(h, tail, tailSize / 64);
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    size_t at = 0;
    for (uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4)
            out[at++] = hex[(word >> shift) & 15];
    return out;
}

} // namespace

std::string Sha256Hex(std::string_view bytes) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (HasShaInstructions())
        return Sha256With(bytes, CompressBlocksSha);
#endif
    return Sha256With(bytes, CompressBlocks);
}

std::string Sha256HexPortable(std::string_view bytes) { return Sha256With(bytes, CompressBlocks); }

// ---------------------------------------------------------------------------------------------
// Planning and writing

namespace {

std::string Join(const std::string& folder, const std::string& path) {
    if (folder.empty())
        return path;
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

// sha256sum's lines: 64 hexadecimal digits, two blanks, the path. Other lines are no entries,
// so a damaged manifest protects more files, never fewer.
std::map<std::string, std::string> ReadManifest(const std::string& folder) {
    std::map<std::string, std::string> manifest;
    const std::string name = Join(folder, kManifestName);
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return manifest;
    const std::string text = ReadFileText(name);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.size() < 67 || line.substr(64, 2) != "  ")
            continue;
        const std::string_view hash = line.substr(0, 64);
        if (hash.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            continue;
        manifest[std::string(line.substr(66))] = std::string(hash);
    }
    return manifest;
}

// The bytes of an existing regular file; false when there is none.
bool ReadExisting(const std::string& name, std::string& bytes) {
    // The usual cases in as few calls as can be: a file read whole, or none there.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return false;
    if (fd >= 0) {
        struct stat st;
        bool read = false;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            bytes.resize(size_t(st.st_size));
            size_t used = 0;
            for (;;) {
                if (used == bytes.size())
                    bytes.resize(bytes.size() + 4096);
                const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    read = got == 0;
                    break;
                }
                used += size_t(got);
            }
            bytes.resize(used);
        }
        ::close(fd);
        if (read)
            return true;
    }
    // Anything else is judged and reported as it always was.
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw EFileError("Cannot read file \"" + name + "\". " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode))
        throw EFileError("Cannot write file \"" + name + "\". It is a folder");
    bytes = ReadFileText(name);
    return true;
}

void MakeFolders(const std::string& folder) {
    if (folder.empty() || folder == "." || folder == "/")
        return;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw EFileError("Cannot create folder \"" + folder + "\". A file of that name exists");
        return;
    }
    MakeFolders(FolderOf(folder));
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw EFileError("Cannot create folder \"" + folder + "\". " + std::strerror(errno));
}

// New and changed files written as WriteFileAtomically writes them, but many at a time: each
// into a temporary file beside it, then one sync of the file system for all of them (a sync per
// file costs more than all the rest of the writing), then the renames in order. A file that
// WriteFileAtomically treats specially (a link, other hard links, another owner, no write
// permission, no regular file) and any failure take WriteFileAtomically's own way once the
// files before it are in place, so the outcome is the same file for file: each file is old or
// new, those before a failure new, and the failure is reported in WriteFileAtomically's words.
class TFileBatch {
public:
    using TWritten = std::function<void(const std::string& path, std::string_view bytes)>;

    explicit TFileBatch(TWritten written) : FWritten(std::move(written)) {}
    ~TFileBatch() {
        Discard();
        for (const auto& [device, fd] : FSyncFolders)
            ::close(fd);
    }
    TFileBatch(const TFileBatch&) = delete;
    TFileBatch& operator=(const TFileBatch&) = delete;

    // The file goes in place now or with the next Flush.
    void Write(const std::string& name, const std::string& path, std::string_view bytes) {
        if (!FOneByOne && Add(name, path, bytes))
            return;
        Flush();
        WriteFileAtomically(name, bytes);
        FWritten(path, bytes);
    }

    // Puts the files written so far in place. After a failure it only lets go of the rest,
    // which keep their old bytes.
    void Flush() {
        if (FBroken) {
            Discard();
            return;
        }
        try {
            if (!FOneByOne && !FPending.empty() && !Synced())
                FOneByOne = true;
            for (; FDone < FPending.size(); ++FDone) {
                const TPending& file = FPending[FDone];
                if (!FOneByOne && ::rename(file.Temp.c_str(), file.Name.c_str()) == 0) {
                    FWritten(file.Path, file.Bytes);
                    continue;
                }
                // This one and the rest the ordinary way.
                FOneByOne = true;
                ::unlink(file.Temp.c_str());
                WriteFileAtomically(file.Name, file.Bytes);
                FWritten(file.Path, file.Bytes);
            }
        } catch (...) {
            FBroken = true;
            ++FDone;
            Discard();
            throw;
        }
        FPending.clear();
        FDone = 0;
    }

    // The temporary files not in place yet go.
    void Discard() {
        for (; FDone < FPending.size(); ++FDone)
            ::unlink(FPending[FDone].Temp.c_str());
        FPending.clear();
        FDone = 0;
    }

private:
    struct TPending {
        std::string Name, Path, Temp;
        std::string_view Bytes;
    };

    // Writes the file beside its place, as WriteFileAtomically would; false when the file is to
    // go the ordinary way.
    bool Add(const std::string& name, const std::string& path, std::string_view bytes) {
        struct stat existing;
        const bool exists = ::lstat(name.c_str(), &existing) == 0;
        if (!exists && errno != ENOENT)
            return false;
        if (exists && (!S_ISREG(existing.st_mode) || existing.st_nlink > 1 ||
                       (existing.st_uid != ::geteuid() && ::geteuid() != 0) ||
                       !MayWrite(name, existing.st_mode)))
            return false;
        const size_t slash = name.rfind('/');
        std::string temp = slash == std::string::npos
                               ? "." + name + ".XXXXXX"
                               : name.substr(0, slash + 1) + "." + name.substr(slash + 1) + ".XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            return false;
        bool written = WatchFileSystem(fd, slash == std::string::npos ? "." : name.substr(0, slash));
        if (written) {
            mode_t mode;
            if (exists) {
                mode = existing.st_mode & 07777;
                if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
                    ::fchown(fd, uid_t(-1), existing.st_gid) != 0) {
                }
            } else {
                mode = 0666 & ~Umask();
            }
            written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes);
        }
        if (::close(fd) != 0)
            written = false;
        if (!written) {
            ::unlink(temp.c_str());
            return false;
        }
        FPending.push_back({name, path, std::move(temp), bytes});
        return true;
    }

    static bool WriteAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(fd, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            bytes.remove_prefix(size_t(put));
        }
        return true;
    }

    // Keeps a folder open on the file system the file lies on, opened before anything is
    // written there, so that its sync reports any failure to write what came after.
    bool WatchFileSystem(int fd, const std::string& folder) {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return false;
        if (FSyncFolders.count(st.st_dev))
            return true;
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            return false;
        FSyncFolders[st.st_dev] = folderFd;
        return true;
    }

    bool Synced() {
        for (const auto& [device, fd] : FSyncFolders)
            if (::syncfs(fd) != 0)
                return false;
        return true;
    }

    mode_t Umask() {
        if (!FUmask) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            FUmask = mask;
        }
        return *FUmask;
    }

    TWritten FWritten;
    std::vector<TPending> FPending;
    // The pending files put in place (or let go) so far.
    size_t FDone = 0;
    std::map<dev_t, int> FSyncFolders;
    std::optional<mode_t> FUmask;
    // After a failure of the batch's own way, files go one at a time; after a failure of the
    // ordinary way, no more go at all.
    bool FOneByOne = false;
    bool FBroken = false;
};

} // namespace

bool TGenerationPlan::UpToDate() const {
    for (const auto& file : Files)
        if (file.State != TFileState::fsUnchanged)
            return false;
    return true;
}

std::vector<std::string> TGenerationPlan::Paths(TFileState state) const {
    std::vector<std::string> paths;
    for (const auto& file : Files)
        if (file.State == state)
            paths.push_back(file.Path);
    return paths;
}

TGenerationPlan PlanGeneratedFiles(const std::string& folder,
                                   const std::vector<TGeneratedFile>& files) {
    TGenerationPlan plan;
    plan.Folder = folder;
    plan.Manifest = ReadManifest(folder);
    TLinkChecker links(folder, false);
    std::set<std::string> generated;
    // Each file is read into the same room; only the bytes of one that changed are kept.
    std::string existing;
    for (const auto& file : files) {
        links.Check(file.Path);
        generated.insert(file.Path);
        TPlannedFile planned{file.Path, TFileState::fsNew, {}, file.Bytes};
        if (!links.FolderMissing() && ReadExisting(Join(folder, file.Path), existing)) {
            if (existing == file.Bytes) {
                planned.State = TFileState::fsUnchanged;
            } else {
                planned.OldBytes = std::move(existing);
                existing = std::string();
                // Ours only while its bytes are still the ones we wrote: an edit is hand work.
                const auto entry = plan.Manifest.find(file.Path);
                const bool ours = entry != plan.Manifest.end() &&
                                  entry->second == Sha256Hex(planned.OldBytes);
                planned.State = ours ? TFileState::fsChanged : TFileState::fsRefused;
            }
        }
        plan.Files.push_back(std::move(planned));
    }
    for (const auto& [path, hash] : plan.Manifest) {
        if (generated.count(path))
            continue;
        TPlannedFile stale{path, TFileState::fsStale, {}, {}};
        // A stale file already gone is simply forgotten.
        if (!ReadExisting(Join(folder, path), stale.OldBytes))
            continue;
        stale.Edited = Sha256Hex(stale.OldBytes) != hash;
        plan.Files.push_back(std::move(stale));
    }
    return plan;
}

TWriteCounts WriteGeneratedFiles(const TGenerationPlan& plan, bool force, bool prune) {
    TWriteCounts counts;
    for (const auto& file : plan.Files)
        if (file.State == TFileState::fsRefused)
            ++counts.Refused;
    if (counts.Refused > 0 && !force)
        return counts;
    counts.Refused = 0;

    // The manifest follows the writing, so that it is right even when a write fails: the files
    // not reached yet keep their old bytes and their old entries. Stale entries stay until their
    // files are pruned, so they are reported again.
    std::map<std::string, std::string> manifest = plan.Manifest;
    const std::string manifestName = Join(plan.Folder, kManifestName);
    const bool hadManifest = !plan.Manifest.empty() || FileExists(manifestName);
    auto writeManifest = [&] {
        if (manifest.empty() && !hadManifest)
            return;
        std::string text;
        for (const auto& [path, hash] : manifest)
            text.append(hash).append("  ").append(path).append("\n");
        // A manifest whose bytes would not change is left alone, as the files are.
        std::string old;
        try {
            if (ReadExisting(manifestName, old) && old == text)
                return;
        } catch (const Exception&) {
            // Writing it says what is wrong.
        }
        WriteFileAtomically(manifestName, text);
    };
    TFileBatch batch([&](const std::string& path, std::string_view bytes) {
        ++counts.Written;
        manifest[path] = Sha256Hex(bytes);
    });
    TLinkChecker links(plan.Folder, true);
    try {
        for (const auto& file : plan.Files) {
            const std::string name = Join(plan.Folder, file.Path);
            switch (file.State) {
            case TFileState::fsUnchanged:
                ++counts.Unchanged;
                manifest[file.Path] = Sha256Hex(file.NewBytes);
                break;
            case TFileState::fsNew:
            case TFileState::fsChanged:
            case TFileState::fsRefused:
                // Checked again: the folder may have changed since the plan was made.
                links.Check(file.Path);
                MakeFolders(FolderOf(name));
                batch.Write(name, file.Path, file.NewBytes);
                break;
            case TFileState::fsStale:
                batch.Flush();
                if (prune && (!file.Edited || force)) {
                    if (unlink(name.c_str()) != 0 && errno != ENOENT)
                        throw EFileError("Cannot delete file \"" + name + "\". " +
                                         std::strerror(errno));
                    manifest.erase(file.Path);
                    ++counts.Pruned;
                } else {
                    ++counts.Stale;
                }
                break;
            }
        }
        batch.Flush();
    } catch (...) {
        // The files before the one that failed are in place, as when each went on its own.
        try {
            batch.Flush();
        } catch (...) {
        }
        try {
            writeManifest();
        } catch (...) {
            // The write that failed is the error to report.
        }
        throw;
    }
    // Entries of stale files that were already gone are forgotten.
    std::set<std::string> planned;
    for (const auto& file : plan.Files)
        planned.insert(file.Path);
    for (auto it = manifest.begin(); it != manifest.end();)
        it = planned.count(it->first) ? std::next(it) : manifest.erase(it);
    writeManifest();
    return counts;
}

std::string GenerationSummary(const TWriteCounts& counts) {
    std::string text = std::to_string(counts.Written) + " written, " +
                       std::to_string(counts.Unchanged) + " unchanged, " +
                       std::to_string(counts.Stale) + " stale";
    if (counts.Pruned)
        text += ", " + std::to_string(counts.Pruned) + " pruned";
    if (counts.Refused)
        text += ", " + std::to_string(counts.Refused) + " refused";
    return text;
}

std::string CheckLines(const TGenerationPlan& plan) {
    std::string out;
    for (const auto& file : plan.Files) {
        switch (file.State) {
        case TFileState::fsNew:
            out += "A " + file.Path + "\n";
            break;
        case TFileState::fsChanged:
        case TFileState::fsRefused:
            out += "M " + file.Path + "\n";
            break;
        case TFileState::fsStale:
            out += "D " + file.Path + "\n";
            break;
        case TFileState::fsUnchanged:
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Unified diff, by Myers' O((N+M)D) algorithm over lines.

namespace {

// Lines with their breaks, so a file without a final break differs from one with it.
std::vector<std::string_view> DiffLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

enum class TEdit { Keep, Remove, Add };

std::vector<TEdit> ShortestEdit(const std::vector<std::string_view>& a,
                                const std::vector<std::string_view>& b) {
    const long n = long(a.size()), m = long(b.size()), max = n + m;
    std::vector<long> v(size_t(2 * max + 2), 0);
    std::vector<std::vector<long>> trace;
    const long offset = max + 1;
    long found = -1;
    for (long d = 0; d <= max && found < 0; ++d) {
        trace.push_back(v);
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                         ? v[size_t(offset + k + 1)]
                         : v[size_t(offset + k - 1)] + 1;
            long y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    std::vector<TEdit> edits;
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
        const std::vector<long>& vd = trace[size_t(d)];
        const long k = x - y;
        const bool down =
            k == -d || (k != d && vd[size_t(offset + k - 1)] < vd[size_t(offset + k + 1)]);
        const long prevK = down ? k + 1 : k - 1;
        const long prevX = vd[size_t(offset + prevK)];
        const long prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            edits.push_back(TEdit::Keep);
            --x;
            --y;
        }
        edits.push_back(down ? TEdit::Add : TEdit::Remove);
        x = prevX;
        y = prevY;
    }
    while (x > 0 && y > 0) {
        edits.push_back(TEdit::Keep);
        --x;
        --y;
    }
    std::reverse(edits.begin(), edits.end());
    return edits;
}

void AppendLine(std::string& out, char mark, std::string_view line) {
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n')
        out += "\n\\ No newline at end of file\n";
}

std::string Range(long start, long count) {
    // A range of no lines names the line before it, as diff -u does.
    const long first = count == 0 ? start : start + 1;
    return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

} // namespace

std::string UnifiedDiff(const std::string& oldName, std::string_view oldBytes,
                        const std::string& newName, std::string_view newBytes) {
    if (oldBytes == newBytes)
        return std::string();
    const auto a = DiffLines(oldBytes);
    const auto b = DiffLines(newBytes);
    const auto edits = ShortestEdit(a, b);
    std::string out = "--- " + oldName + "\n+++ " + newName + "\n";
    const long context = 3;
    size_t i = 0;
    long ai = 0, bi = 0; // line positions before edits[i]
    while (i < edits.size()) {
        // The next change, and the hunk around it: changes closer than twice the context join.
        size_t first = i;
        long aFirst = ai, bFirst = bi;
        while (first < edits.size() && edits[first] == TEdit::Keep) {
            ++first;
            ++aFirst;
            ++bFirst;
        }
        if (first == edits.size())
            break;
        const long lead = std::min<long>(context, long(first - i));
        size_t start = first - size_t(lead);
        long aStart = aFirst - lead, bStart = bFirst - lead;
        size_t end = first;
        size_t lastChange = first;
        for (size_t j = first; j < edits.size(); ++j) {
            if (edits[j] != TEdit::Keep)
                lastChange = j;
            else if (long(j - lastChange) > 2 * context)
                break;
            end = j + 1;
        }
        end = std::min(end, lastChange + 1 + size_t(context));
        std::string body;
        long aCount = 0, bCount = 0, ax = aStart, bx = bStart;
        for (size_t j = start; j < end; ++j) {
            switch (edits[j]) {
            case TEdit::Keep:
                AppendLine(body, ' ', a[size_t(ax++)]);
                ++aCount;
                ++bCount;
                ++bx;
                break;
            case TEdit::Remove:
                AppendLine(body, '-', a[size_t(ax++)]);
                ++aCount;
                break;
            case TEdit::Add:
                AppendLine(body, '+', b[size_t(bx++)]);
                ++bCount;
                break;
            }
        }
        out += "@@ -" + Range(aStart, aCount) + " +" + Range(bStart, bCount) + " @@\n" + body;
        i = end;
        ai = ax;
        bi = bx;
    }
    return out;
}

std::string UnifiedDiff(const TGenerationPlan& plan) {
    std::string out;
    for (const auto& file : plan.Files) {
        switch (file.State) {
        case TFileState::fsNew:
            out += UnifiedDiff("/dev/null", "", "b/" + file.Path, file.NewBytes);
            break;
        case TFileState::fsChanged:
        case TFileState::fsRefused:
            out += UnifiedDiff("a/" + file.Path, file.OldBytes, "b/" + file.Path, file.NewBytes);
            break;
        case TFileState::fsStale:
            out += UnifiedDiff("a/" + file.Path, file.OldBytes, "/dev/null", "");
            break;
        case TFileState::fsUnchanged:
            break;
        }
    }
    return out;
}
