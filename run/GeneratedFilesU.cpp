#include "run/GeneratedFilesU.h"

#include "base/SysUtilsU.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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

void CheckGeneratedPathLinks(const std::string& folder, const std::string& path) {
    const std::string root = RealPath(folder.empty() ? std::string(".") : folder);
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

void Compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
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

} // namespace

std::string Sha256Hex(std::string_view bytes) {
    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t full = bytes.size() / 64;
    for (size_t i = 0; i < full; ++i)
        Compress(h, data + 64 * i);
    unsigned char tail[128] = {0};
    const size_t rest = bytes.size() % 64;
    std::memcpy(tail, data + 64 * full, rest);
    tail[rest] = 0x80;
    const size_t tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - size_t(i)] = static_cast<unsigned char>(bits >> (8 * i));
    Compress(h, tail);
    if (tailSize == 128)
        Compress(h, tail + 64);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4)
            out += hex[(word >> shift) & 15];
    return out;
}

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
    std::set<std::string> generated;
    for (const auto& file : files) {
        CheckGeneratedPathLinks(folder, file.Path);
        generated.insert(file.Path);
        TPlannedFile planned{file.Path, TFileState::fsNew, {}, file.Bytes};
        if (ReadExisting(Join(folder, file.Path), planned.OldBytes)) {
            if (planned.OldBytes == file.Bytes) {
                planned.State = TFileState::fsUnchanged;
            } else {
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
    const bool hadManifest = !plan.Manifest.empty() ||
                             FileExists(Join(plan.Folder, kManifestName));
    auto writeManifest = [&] {
        if (manifest.empty() && !hadManifest)
            return;
        std::string text;
        for (const auto& [path, hash] : manifest)
            text += hash + "  " + path + "\n";
        WriteFileAtomically(Join(plan.Folder, kManifestName), text);
    };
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
                CheckGeneratedPathLinks(plan.Folder, file.Path);
                MakeFolders(FolderOf(name));
                WriteFileAtomically(name, file.NewBytes);
                ++counts.Written;
                manifest[file.Path] = Sha256Hex(file.NewBytes);
                break;
            case TFileState::fsStale:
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
    } catch (...) {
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
