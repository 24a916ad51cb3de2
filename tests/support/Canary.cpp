/*
 * Records whether a file exists, with its size and SHA-1, so a later check can tell whether the
 * file changed. It also plants canary files in a temporary folder and watches them. Each Watch
 * stores a snapshot in planted_, and Changes and BytesTouched read every file again and compare it
 * with that snapshot. The Unix link helpers start ln or rm through Wine, then poll the Windows
 * view of the link until the result shows.
 */
#include "support/Canary.h"

#include <gcrypt.h>

#include <algorithm>
#include <vector>

#include "base/Gcrypt.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"

namespace testing_support {

namespace {

// SHA-1 through libgcrypt: CryptoAPI finds its providers under HKLM, which
// some tests redirect.
std::string Sha1Hex(const std::string& bytes) {
    // When libgcrypt cannot be made ready, every hash is "?", so only existence and size can then
    // reveal a change.
    if (!crypto::EnsureGcryptReady()) return "?";
    // SHA-1 gives 20 bytes, and each byte becomes two hex digits with the high nibble first, so
    // the result has 40 characters.
    unsigned char digest[20] = {};
    gcry_md_hash_buffer(GCRY_MD_SHA1, digest, bytes.data(), bytes.size());
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

std::string Describe(const FileFacts& facts) {
    if (!facts.exists) return "missing";
    return std::to_string(facts.size) + " bytes, sha1 " + facts.sha1;
}

}  // namespace

FileFacts FactsOf(const std::wstring& path) {
    FileFacts facts;
    facts.path = path;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A path that cannot be queried and a directory are both reported as missing: exists stays
    // false, size 0 and sha1 empty.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return facts;
    }
    facts.exists = true;
    // The two 32-bit halves are joined, so high 1 and low 5 give 4294967301.
    facts.size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.sha1 = Sha1Hex(ReadFileBytes(path));
    return facts;
}

CanaryFiles::CanaryFiles(int count) {
    for (int i = 0; i < count; ++i) {
        // Odd indices get .tmp and even ones .txt, so a count of 3 plants canary0.txt, canary1.tmp
        // and canary2.txt.
        std::wstring file = dir_.Join(L"canary" + std::to_wstring(i) + (i % 2 ? L".tmp" : L".txt"));
        // Each file holds "canary i" followed by 7*i x's, so sizes differ: canary2 is 8 + 14 = 22
        // bytes.
        WriteFileBytes(file, "canary " + std::to_string(i) + std::string(static_cast<size_t>(i) * 7, 'x'));
        Watch(file);
    }
}

void CanaryFiles::Watch(const std::wstring& path) {
    files_.push_back(path);
    planted_.push_back(FactsOf(path));
}

std::string CanaryFiles::Changes() const {
    std::string changes;
    for (const FileFacts& before : planted_) {
        FileFacts now = FactsOf(before.path);
        // Equality covers path, existence, size and hash, so a file rewritten with identical bytes
        // counts as unchanged.
        if (now == before) continue;
        changes += text::ToUtf8(before.path) + ": was " + Describe(before) + ", now " + Describe(now) + "\n";
    }
    return changes;
}

unsigned long long CanaryFiles::BytesTouched() const {
    unsigned long long bytes = 0;
    for (const FileFacts& before : planted_) {
        FileFacts now = FactsOf(before.path);
        // The larger size is counted, so a deleted file counts its planted size, and a 22-byte
        // canary that grew to 30 bytes counts 30.
        if (!(now == before)) bytes += std::max(before.size, now.size);
    }
    return bytes;
}

bool RunUnix(const std::wstring& program, const std::string& arguments) {
    return StartUnixProgram(program, text::FromUtf8(arguments));
}

bool MakeUnixLink(const std::wstring& link, const std::wstring& target, bool hard) {
    std::string unixTarget = UnixPath(target);
    std::string unixParent = UnixPath(path::Parent(link));
    if (unixTarget.empty() || unixParent.empty()) return false;
    // Without -s, ln makes a hard link. RunUnix's result is ignored here, because only the polling
    // below decides the outcome.
    RunUnix(L"/bin/ln", std::string(hard ? "" : "-s ") + "\"" + unixTarget + "\" \"" + unixParent + "/" +
                            text::ToUtf8(path::FileName(link)) + "\"");
    // Wine does not tie the process handle to a Unix program's end: wait for its result.
    for (int waited = 0; waited < 10000; waited += 10) {
        if (::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        ::Sleep(10);
    }
    return false;
}

void RemoveUnixLink(const std::wstring& link) {
    std::string unixLink = UnixPath(link);
    if (unixLink.empty()) return;
    RunUnix(L"/bin/rm", "-f \"" + unixLink + "\"");
    // Waits up to about 5000 ms for the link to vanish and returns in either case.
    for (int waited = 0; waited < 5000 && ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; waited += 10) {
        ::Sleep(10);
    }
}

}  // namespace testing_support
