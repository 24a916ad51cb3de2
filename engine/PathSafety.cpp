#include "engine/PathSafety.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <vector>

#include "base/FileIdentity.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"

namespace {

std::wstring WithoutLongPrefix(const std::wstring& path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
    if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\??\\") == 0) return path.substr(4);
    return path;
}

// Upper-cased full path without trailing separators ("C:" for a drive root).
std::wstring Canonical(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    wchar_t buffer[1024] = {};
    DWORD length = ::GetFullPathNameW(path.c_str(), 1024, buffer, nullptr);
    std::wstring full = length > 0 && length < 1024 ? std::wstring(buffer, length) : path;
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
        c = static_cast<wchar_t>(std::towupper(c));
    }
    while (!full.empty() && full.back() == L'\\') full.pop_back();
    return full;
}

// True when `ancestor` is `path` or a folder above it (both canonical).
bool IsSameOrAbove(const std::wstring& ancestor, const std::wstring& path) {
    if (ancestor.empty() || path.size() < ancestor.size()) return false;
    if (path.compare(0, ancestor.size(), ancestor) != 0) return false;
    return path.size() == ancestor.size() || path[ancestor.size()] == L'\\';
}

struct SpecialFolder {
    int csidl;
    const wchar_t* label;
};

// Folders whose loss would damage the system or a user's data.
constexpr SpecialFolder kSpecialFolders[] = {
    {CSIDL_WINDOWS, L"the Windows directory"},
    {CSIDL_SYSTEM, L"the system directory"},
    {CSIDL_SYSTEMX86, L"the system directory"},
    {CSIDL_PROGRAM_FILES, L"a Program Files root"},
    {CSIDL_PROGRAM_FILESX86, L"a Program Files root"},
    {CSIDL_PROGRAM_FILES_COMMON, L"a Program Files root"},
    {CSIDL_PROGRAM_FILES_COMMONX86, L"a Program Files root"},
    {CSIDL_PROFILE, L"the user profile"},
    {CSIDL_APPDATA, L"a special folder"},
    {CSIDL_LOCAL_APPDATA, L"a special folder"},
    {CSIDL_COMMON_APPDATA, L"a special folder"},
    {CSIDL_DESKTOPDIRECTORY, L"a special folder"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, L"a special folder"},
    {CSIDL_PERSONAL, L"a special folder"},
    {CSIDL_COMMON_DOCUMENTS, L"a special folder"},
    {CSIDL_MYPICTURES, L"a special folder"},
    {CSIDL_MYMUSIC, L"a special folder"},
    {CSIDL_MYVIDEO, L"a special folder"},
    {CSIDL_STARTMENU, L"a special folder"},
    {CSIDL_COMMON_STARTMENU, L"a special folder"},
    {CSIDL_PROGRAMS, L"a special folder"},
    {CSIDL_COMMON_PROGRAMS, L"a special folder"},
    {CSIDL_STARTUP, L"a special folder"},
    {CSIDL_COMMON_STARTUP, L"a special folder"},
    {CSIDL_FAVORITES, L"a special folder"},
    {CSIDL_FONTS, L"a special folder"},
    {CSIDL_TEMPLATES, L"a special folder"},
    {CSIDL_COMMON_TEMPLATES, L"a special folder"},
    {CSIDL_RECENT, L"a special folder"},
    {CSIDL_SENDTO, L"a special folder"},
    {CSIDL_INTERNET_CACHE, L"a special folder"},
    {CSIDL_COOKIES, L"a special folder"},
    {CSIDL_HISTORY, L"a special folder"},
    {CSIDL_ADMINTOOLS, L"a special folder"},
    {CSIDL_COMMON_ADMINTOOLS, L"a special folder"},
    {CSIDL_RESOURCES, L"a special folder"},
};

std::wstring FolderPath(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
        return std::wstring();
    }
    return buffer;
}

std::wstring EnvironmentPath(const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = ::GetEnvironmentVariableW(name, buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

bool IsReparsePoint(unsigned long attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RemoveLink(const std::wstring& path, unsigned long) {
    // Deleted through a handle that was opened on the link itself and shows
    // it as a link; a platform that resolves the link even then leaves no
    // way to remove only the link, so it stays. Attributes are never reset
    // here, as that would reach through the link.
    win::UniqueFile link = fileid::OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES);
    if (link && fileid::IsReparsePointHandle(link.get())) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        ::SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition, sizeof(disposition));
    }
    link.reset();
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

namespace {

// A place to compare against: its spelling made canonical, and the final
// path of the folder itself when it exists.
struct Place {
    std::wstring spelled;
    std::wstring canonical;
    std::wstring final;
    fileid::EntryKey key;
    bool known = false;  // `key` is the folder's
    explicit Place(const std::wstring& path)
        : spelled(path), canonical(Canonical(WithoutLongPrefix(path))), final(fileid::FinalPath(path)),
          known(fileid::KeyOf(path, &key)) {}
};

// True when the folder `ancestor` is the folder at `path` (a final path) or one
// of the folders above it, by what they are: a folder reached under two drive
// letters can show two final paths (a platform may name it after either).
bool IdentityIsSameOrAbove(const Place& ancestor, const std::wstring& path) {
    if (path.empty() || !ancestor.known) return false;
    for (std::wstring current = path;;) {
        fileid::EntryKey key;
        if (fileid::KeyOf(current, &key) && key == ancestor.key) return true;
        std::wstring parent = path::Parent(current);
        // "C:" names the current folder of that drive; its root is "C:\".
        if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
        if (parent.size() < 3 || parent.size() >= current.size()) return false;  // past the root
        current = parent;
    }
}

// True when `ancestor` is `path` or a folder above it: by the folders' final
// paths when both exist (links, short names, "\\?\" forms and mapped drives
// undone), by their spellings, and by what the folders are.
bool PlaceIsSameOrAbove(const Place& ancestor, const Place& path) {
    if (!ancestor.final.empty() && !path.final.empty() && fileid::IsSameOrBelow(ancestor.final, path.final)) {
        return true;
    }
    if (IsSameOrAbove(ancestor.canonical, path.canonical)) return true;
    // The walk up needs a path that opens; without a final path, the spelling.
    return IdentityIsSameOrAbove(ancestor, path.final.empty() ? path.spelled : path.final);
}

bool IsDriveOrShareRoot(const std::wstring& finalPath) {
    std::wstring trimmed = finalPath;
    while (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
    if (trimmed.size() <= 2) return true;
    if (trimmed.compare(0, 2, L"\\\\") == 0) return path::SplitComponents(trimmed.substr(2)).size() <= 2;
    return false;
}

bool SameReading(const Place& a, const Place& b) {
    return a.final == b.final && a.known == b.known && (!a.known || a.key == b.key);
}

std::wstring WhyProtectedPlace(const std::wstring& directory, bool unc, const Place& candidate) {
    if (candidate.canonical.size() <= 2) return L"a drive root";
    // "\\server\share" is the root of a share.
    if (unc && path::SplitComponents(candidate.canonical.substr(2)).size() <= 2) return L"a share root";
    if (IsReparsePoint(::GetFileAttributesW(directory.c_str()))) return L"a link";
    if (!candidate.final.empty() && IsDriveOrShareRoot(candidate.final)) return L"a drive root";

    for (const SpecialFolder& folder : kSpecialFolders) {
        std::wstring special = FolderPath(folder.csidl);
        if (!special.empty() && PlaceIsSameOrAbove(candidate, Place(special))) return folder.label;
    }
    // A 32-bit process is shown the x86 folder as CSIDL_PROGRAM_FILES.
    for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)", L"CommonProgramW6432"}) {
        std::wstring special = EnvironmentPath(name);
        if (!special.empty() && PlaceIsSameOrAbove(candidate, Place(special))) return L"a Program Files root";
    }
    for (const wchar_t* name : {L"SystemRoot", L"windir", L"USERPROFILE", L"PUBLIC", L"ALLUSERSPROFILE"}) {
        std::wstring special = EnvironmentPath(name);
        if (!special.empty() && PlaceIsSameOrAbove(candidate, Place(special))) return L"a special folder";
    }
    std::wstring temp = path::TempDirectory();
    if (!temp.empty() && PlaceIsSameOrAbove(candidate, Place(temp))) return L"the temporary folder";
    // Nothing below the Windows directory belongs to a product.
    std::wstring windows = FolderPath(CSIDL_WINDOWS);
    if (!windows.empty() && PlaceIsSameOrAbove(Place(windows), candidate)) return L"inside the Windows directory";
    return std::wstring();
}

}  // namespace

std::wstring WhyProtectedDirectory(const std::wstring& directory) {
    if (directory.empty()) return L"empty path";
    std::wstring spelled = WithoutLongPrefix(directory);
    bool driveAbsolute = spelled.size() >= 3 && std::iswalpha(spelled[0]) && spelled[1] == L':' &&
                         (spelled[2] == L'\\' || spelled[2] == L'/');
    bool unc = spelled.size() >= 3 && spelled[0] == L'\\' && spelled[1] == L'\\';
    if (!driveAbsolute && !unc) return L"not an absolute path";

    // What a path names is read several times during the check. While the
    // platform is still learning of a drive letter just mapped, it may name the
    // same folder after one letter and then after the other, and a check made of
    // mixed readings proves nothing: a clearance stands only when the directory
    // reads the same before and after it.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Place candidate(directory);
        std::wstring why = WhyProtectedPlace(directory, unc, candidate);
        if (!why.empty()) return why;
        if (SameReading(candidate, Place(directory))) return std::wstring();
    }
    return L"a folder whose identity kept changing while it was checked";
}

std::wstring WhyUnsafeRelativeName(const std::wstring& name) {
    return path::WhyUnsafeRelativePath(name, true);
}

bool PassesThroughLink(const std::wstring& base, const std::wstring& relative) {
    std::vector<std::wstring> parts = path::SplitComponents(relative);
    std::wstring current = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        current = path::Join(current, parts[i]);
        if (IsReparsePoint(::GetFileAttributesW(current.c_str()))) return true;
    }
    return false;
}
