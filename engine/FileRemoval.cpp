#include "engine/FileRemoval.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "base/FileIdentity.h"
#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "config/TempName.h"
#include "config/UninstallRootDirList.h"
#include "engine/PathSafety.h"
#include "engine/RemovalTally.h"
#include "engine/RestartDeletion.h"
#include "engine/TempLocation.h"
#include "sysinfo/SystemChecks.h"


namespace {

constexpr size_t kMaxEnumeratedPath = MAX_PATH;  // directories this long or longer are not walked
constexpr size_t kMaxShellSource = 4096;
constexpr int kFallbackTotalCount = 200;

TrustedFileCheck g_trustedFileCheck = &IsTrustedFile;

bool TooLongToWalk(const std::wstring& directory) {
    return directory.empty() || directory.size() >= kMaxEnumeratedPath;
}

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// Calls visit(name, attributes) for every entry of `directory` except "." and "..".
template <typename Visit>
void ForEachEntry(const std::wstring& directory, const wchar_t* pattern, Visit visit) {
    WIN32_FIND_DATAW data;
    win::UniqueFind find(::FindFirstFileExW(path::Join(directory, pattern).c_str(), FindExInfoBasic, &data,
                                            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return;
    do {
        if (!IsDotEntry(data.cFileName)) visit(data.cFileName, data.dwFileAttributes);
    } while (::FindNextFileW(find.get(), &data));
}

bool IsDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The path below its volume's root that an entry must have to be the entry itself.
// Files are deleted, moved and scheduled only when an opened handle names
// exactly that: a platform may follow a file link even when asked not to,
// and what a link leads to is never the product's to delete.
std::wstring ExpectedVolumePath(const std::wstring& path) {
    std::wstring folder = fileid::VolumePath(path::Parent(path));
    if (folder.empty()) return std::wstring();
    // The entry's own name as stored, not a short form of it.
    wchar_t longForm[MAX_PATH + 1] = {};
    DWORD length = ::GetLongPathNameW(path.c_str(), longForm, MAX_PATH + 1);
    std::wstring name = length > 0 && length <= MAX_PATH ? path::FileName(longForm) : path::FileName(path);
    return path::Join(folder, name);
}

enum class EntryCheck { Itself, Link, Unknown };

// Whether `path` is the entry itself, checked on a handle opened for its
// attributes only (so a file held open by another process is checked too).
EntryCheck CheckEntry(const std::wstring& path, const std::wstring& expectedVolumePath) {
    win::UniqueFile entry = fileid::OpenEntry(path, FILE_READ_ATTRIBUTES);
    if (!entry || expectedVolumePath.empty()) return EntryCheck::Unknown;
    return fileid::NamesVolumeEntry(entry.get(), expectedVolumePath) ? EntryCheck::Itself : EntryCheck::Link;
}

void LogLinkLeft(const std::wstring& path) { WriteLog(L"leave link %s in place", path.c_str()); }

// Deletes a file (a read-only one after its attributes were cleared) through
// a handle that names the entry itself; a link that the platform resolves is
// left in place. `linkLeft` tells the caller so.
// With `folder` (the entry's folder, opened), the entry is opened relative to it.
bool DeletePlainFile(const std::wstring& path, const std::wstring& expectedVolumePath, bool* linkLeft = nullptr,
                     HANDLE folder = INVALID_HANDLE_VALUE) {
    constexpr DWORD kAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    win::UniqueFile entry;
    if (folder != INVALID_HANDLE_VALUE) entry = fileid::OpenInFolder(folder, path::FileName(path).c_str(), kAccess);
    if (!entry) entry = fileid::OpenEntry(path, kAccess);
    if (!entry) return false;
    if (expectedVolumePath.empty() || !fileid::NamesVolumeEntry(entry.get(), expectedVolumePath)) {
        LogLinkLeft(path);
        if (linkLeft) *linkLeft = true;
        return false;
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(entry.get(), &size)) size.QuadPart = 0;
    if (!fileid::DeleteByHandle(entry.get())) return false;
    removal_tally::FileRemoved(static_cast<ULONGLONG>(size.QuadPart));
    return true;
}

bool DeletePlainFile(const std::wstring& path) { return DeletePlainFile(path, ExpectedVolumePath(path)); }

// Removes an empty directory; a read-only one after its attributes were cleared.
bool RemovePlainDirectory(const std::wstring& directory) {
    if (RemoveEmptyFolder(directory)) return true;
    return ::SetFileAttributesW(directory.c_str(), FILE_ATTRIBUTE_NORMAL) && RemoveEmptyFolder(directory);
}

// A link (or a walk the shell may not make) is removed as the entry itself.
bool RemoveLinkLogged(const std::wstring& path, DWORD attributes) {
    bool removed = RemoveLink(path, attributes);
    if (removed) removal_tally::FileRemoved(0);
    WriteLog(L"remove link %s %s", path.c_str(), removed ? L"success" : L"failed");
    return removed;
}

// Deletes a tree entry by entry without ever entering or deleting through a link.
void RemoveTreeByHand(const std::wstring& directory) {
    DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (IsReparsePoint(attributes)) {
        RemoveLinkLogged(directory, attributes);
        return;
    }
    std::wstring folder = fileid::VolumePath(directory);
    ForEachEntry(directory, L"*", [&](const wchar_t* name, DWORD entryAttributes) {
        std::wstring child = path::Join(directory, name);
        if (IsReparsePoint(entryAttributes)) {
            RemoveLinkLogged(child, entryAttributes);
        } else if (entryAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTreeByHand(child);
        } else {
            DeletePlainFile(child, folder.empty() ? folder : path::Join(folder, name));
        }
    });
    RemovePlainDirectory(directory);
}

std::wstring UpperName(const wchar_t* name) { return CUninstallRootDirList::KeyOf(name); }

bool BelongsToProduct(const wchar_t* name, const std::wstring& fullPath, IUninstallRootDirList* rootList) {
    if (rootList && rootList->Contains(UpperName(name).c_str())) return true;
    return g_trustedFileCheck && g_trustedFileCheck(fullPath.c_str());
}

std::wstring ProgramFilesFolder() {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
        return std::wstring();
    }
    return buffer;
}

bool DeleteByExtensionBelow(const std::wstring& directory, const std::wstring& extension) {
    if (TooLongToWalk(directory)) return false;
    std::wstring folder = fileid::VolumePath(directory);
    ForEachEntry(directory, L"*.*", [&](const wchar_t* name, DWORD attributes) {
        std::wstring child = path::Join(directory, name);
        if (IsReparsePoint(attributes)) return;  // neither entered nor touched
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteByExtensionBelow(child, extension);
            return;
        }
        if (_wcsicmp(::PathFindExtensionW(name), extension.c_str()) != 0) return;
        bool linkLeft = false;
        if (DeletePlainFile(child, folder.empty() ? folder : path::Join(folder, name), &linkLeft) ||
            linkLeft || !path::Exists(child)) {
            return;
        }
        if (IsDirectory(::GetFileAttributesW(child.c_str())) && RemoveEmptyFolder(child)) return;
        std::wstring moved;
        std::wstring registered = MoveToTemp(child, moved) ? moved : child;
        ScheduleDeleteAtRestart(registered);
        WriteLog(L"delete file:%s by pending:%s", child.c_str(), registered.c_str());
    });
    return true;
}

}  // namespace

bool RemoveEmptyFolder(const std::wstring& directory) {
    if (!::RemoveDirectoryW(directory.c_str())) return false;
    removal_tally::FolderRemoved();
    return true;
}

TrustedFileCheck SetTrustedFileCheck(TrustedFileCheck check) {
    TrustedFileCheck previous = g_trustedFileCheck;
    g_trustedFileCheck = check ? check : &IsTrustedFile;
    return previous;
}

namespace {

// The directory and everything in it; true when it is gone afterwards. The
// tree is walked by hand rather than by the shell's delete, which would
// delete through a file link that the platform does not show as one.
bool ShellDeleteDirectoryGone(const std::wstring& directory) {
    if (directory.empty()) return true;
    // An emptied directory, the common case, needs no walk.
    if (RemoveEmptyFolder(directory)) return true;
    if (directory.size() < kMaxShellSource - 1) RemoveTreeByHand(directory);
    return !path::Exists(directory);
}

// DeleteOneFile with the entry's attributes already known (from a directory
// walk). A successful delete needs no second look: a name that lingers while
// another process still holds the file goes when that handle is closed.
// A file link that the platform resolves is left in place and kept off the
// leftover list: nothing later may move or schedule it.
bool DeleteEntry(const std::wstring& path, const std::wstring& expectedVolumePath, DWORD attributes,
                 LeftoverList& leftovers, HANDLE folder = INVALID_HANDLE_VALUE) {
    bool gone;
    bool linkLeft = false;
    if (IsReparsePoint(attributes)) {
        gone = RemoveLinkLogged(path, attributes);
    } else if (IsDirectory(attributes)) {
        gone = ShellDeleteDirectoryGone(path);
    } else if (DeletePlainFile(path, expectedVolumePath, &linkLeft, folder)) {
        WriteLog(L"DeleteFile:%s suceesss", path.c_str());
        gone = true;
    } else {
        gone = !path::Exists(path);
    }
    if (!gone && !linkLeft) leftovers.push_back(path);
    return gone;
}

}  // namespace

bool ShellDeleteDirectory(const std::wstring& directory) {
    ShellDeleteDirectoryGone(directory);
    return true;
}

bool DeleteOneFile(const std::wstring& path, LeftoverList& leftovers) {
    return DeleteEntry(path, ExpectedVolumePath(path), ::GetFileAttributesW(path.c_str()), leftovers);
}

namespace {

bool IsKept(const std::wstring& path, const std::vector<std::wstring>* kept) {
    if (kept == nullptr) return false;
    for (const std::wstring& file : *kept) {
        if (file.size() == path.size() && _wcsicmp(file.c_str(), path.c_str()) == 0) return true;
    }
    return false;
}

// DeleteDirectoryRecursive with the directory's attributes already known.
// True when a kept file stays below `directory` (which then stays too).
bool DeleteTreeEntries(const std::wstring& directory, const std::wstring& expectedVolumePath, DWORD attributes,
                       LeftoverList& leftovers, IDeleteProgress* progress,
                       const std::vector<std::wstring>* kept = nullptr) {
    bool keptBelow = false;
    if (!IsReparsePoint(attributes)) {
        // Open while its entries go: each is opened relative to it.
        win::UniqueFile opened = fileid::OpenFolder(directory);
        std::wstring folder = opened ? fileid::VolumePathOf(opened.get()) : std::wstring();
        ForEachEntry(directory, L"*", [&](const wchar_t* name, DWORD entryAttributes) {
            std::wstring child = path::Join(directory, name);
            std::wstring childVolumePath = folder.empty() ? folder : path::Join(folder, name);
            if ((entryAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsReparsePoint(entryAttributes)) {
                if (!TooLongToWalk(child)) {
                    keptBelow |= DeleteTreeEntries(child, childVolumePath, entryAttributes, leftovers, progress, kept);
                }
                return;
            }
            // a link counts as one file
            if (IsKept(child, kept)) keptBelow = true;
            else DeleteEntry(child, childVolumePath, entryAttributes, leftovers, opened.get());
            if (progress) progress->OnFileDeleted();
        });
    }
    if (!keptBelow) DeleteEntry(directory, expectedVolumePath, attributes, leftovers);
    return keptBelow;
}

}  // namespace

bool DeleteDirectoryRecursive(const std::wstring& directory, LeftoverList& leftovers, IDeleteProgress* progress) {
    if (TooLongToWalk(directory)) return false;
    DeleteTreeEntries(directory, ExpectedVolumePath(directory), ::GetFileAttributesW(directory.c_str()), leftovers,
                      progress);
    return true;
}

bool DeleteFileOrSchedule(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (IsReparsePoint(attributes)) {
        // A restart-time delete might resolve the link; leave it to the user.
        return RemoveLinkLogged(path, attributes);
    }
    std::wstring expected = ExpectedVolumePath(path);
    bool linkLeft = false;
    if (DeletePlainFile(path, expected, &linkLeft)) return true;
    if (linkLeft || !path::Exists(path)) return !linkLeft;
    // Registered only as itself: the restart-time delete may follow a link.
    if (CheckEntry(path, expected) == EntryCheck::Link) {
        LogLinkLeft(path);
        return false;
    }
    ScheduleDeleteAtRestart(path);
    return false;
}

bool DeleteDirectoryTree(const std::wstring& directory) {
    if (TooLongToWalk(directory)) return false;
    DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (IsReparsePoint(attributes)) {
        RemoveLinkLogged(directory, attributes);
        return true;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesW(directory.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    std::wstring folder = fileid::VolumePath(directory);
    ForEachEntry(directory, L"*", [&](const wchar_t* name, DWORD entryAttributes) {
        std::wstring child = path::Join(directory, name);
        if (IsReparsePoint(entryAttributes)) {
            RemoveLinkLogged(child, entryAttributes);
        } else if (entryAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteDirectoryTree(child);
        } else {
            std::wstring expected = folder.empty() ? folder : path::Join(folder, name);
            bool linkLeft = false;
            if (DeletePlainFile(child, expected, &linkLeft) || linkLeft || !path::Exists(child)) return;
            if (CheckEntry(child, expected) == EntryCheck::Itself) ScheduleDeleteAtRestart(child);
        }
    });
    ShellDeleteDirectory(directory);
    // Registered after its files, so it is empty when its turn comes at restart.
    if (IsDirectory(::GetFileAttributesW(directory.c_str()))) ScheduleDeleteAtRestart(directory);
    return true;
}

bool MoveToTemp(const std::wstring& path, std::wstring& newPath) {
    DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A link is only ever removed in place: a rename may act on its target.
    if (IsReparsePoint(attributes)) {
        WriteLog(L"leave link %s in place", path.c_str());
        return false;
    }
    std::wstring folder = TempFolderFor(path);
    std::wstring target = !folder.empty() && folder.size() <= MAX_PATH ? CreateTempNameIn(folder) : std::wstring();
    DWORD error = ERROR_PATH_NOT_FOUND;
    bool moved = false;
    if (!target.empty()) {
        // Renamed through a handle that names the entry itself, so what moves
        // is exactly what was checked.
        win::UniqueFile entry = fileid::OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES);
        std::wstring expected = ExpectedVolumePath(path);
        if (entry && !fileid::NamesVolumeEntry(entry.get(), expected)) {
            LogLinkLeft(path);
            return false;
        }
        moved = entry && fileid::RenameByHandle(entry.get(), target);
        error = moved ? ERROR_SUCCESS : ::GetLastError();
    }
    if (!moved) {
        WriteLog(L"move %s to %s, failed, error=%d", path.c_str(), target.c_str(), static_cast<int>(error));
        return false;
    }
    if (path::Exists(path)) {
        DeleteFileOrSchedule(target);
        return false;
    }
    RestartDeletionFollowsMove(path, target);
    newPath = target;
    return true;
}

bool RemoveNowIfPossible(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (IsReparsePoint(attributes)) return RemoveLink(path, attributes);
    if (IsDirectory(attributes)) return RemoveEmptyFolder(path);
    return DeletePlainFile(path) || !path::Exists(path);
}

void RemoveFilesByRegistry(const std::wstring& installDir, const std::wstring& keyPath, LeftoverList& leftovers) {
    DWORD dirAttributes = ::GetFileAttributesW(installDir.c_str());
    if (!IsDirectory(dirAttributes)) return;
    if (IsReparsePoint(dirAttributes)) {
        WriteLog(L"refuse files of %s: %s is a link", keyPath.c_str(), installDir.c_str());
        return;
    }
    win::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;

    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_PATH + 1] = {};
        DWORD nameChars = MAX_PATH + 1;
        LONG result = ::RegEnumValueW(key.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;  // longer than a path may be
        if (result != ERROR_SUCCESS) break;
        std::wstring relative(name, nameChars);
        std::wstring why = WhyUnsafeRelativeName(relative);
        if (why.empty() && PassesThroughLink(installDir, relative)) why = L"passes through a link";
        if (!why.empty()) {
            WriteLog(L"refuse listed name \"%s\" of %s: %s", relative.c_str(), keyPath.c_str(), why.c_str());
            continue;
        }
        std::wstring full = path::Join(installDir, relative);
        DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (IsDirectory(attributes) && !IsReparsePoint(attributes)) DeleteDirectoryRecursive(full, leftovers);
        else DeleteOneFile(full, leftovers);
    }
}

bool CountListedFiles(const std::wstring& directory, const std::wstring& installDir, IUninstallRootDirList* rootList,
                      int& count) {
    if (TooLongToWalk(directory)) return false;
    // Every entry found here has `directory` as its parent.
    bool topLevel = directory == installDir;
    ForEachEntry(directory, L"*", [&](const wchar_t* name, DWORD attributes) {
        std::wstring child = path::Join(directory, name);
        if (topLevel && !BelongsToProduct(name, child, rootList)) {
            WriteLog(L"File NOT exists in xml: %s", UpperName(name).c_str());
            return;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsReparsePoint(attributes)) {
            CountListedFiles(child, installDir, rootList, count);
        } else {
            ++count;
        }
    });
    return true;
}

void DeleteAllFilesInDir(const std::wstring& installDir, IUninstallRootDirList* rootList, LeftoverList& leftovers,
                         IDeleteProgress& progress, const std::vector<std::wstring>& keptForLast) {
    if (TooLongToWalk(installDir)) {
        progress.SetTotalCount(kFallbackTotalCount);
        return;
    }
    std::wstring why = WhyProtectedDirectory(installDir);
    if (!why.empty()) {
        progress.SetTotalCount(kFallbackTotalCount);
        WriteLog(L"refuse to delete all files in %s: %s", installDir.c_str(), why.c_str());
        return;
    }
    int count = 0;
    progress.SetTotalCount(CountListedFiles(installDir, installDir, rootList, count) ? count : kFallbackTotalCount);
    // Resolved once: every entry's handle must name this folder's final path
    // followed by the entry's own names.
    const std::wstring installVolumePath = fileid::VolumePath(installDir);

    ForEachEntry(installDir, L"*", [&](const wchar_t* name, DWORD attributes) {
        std::wstring child = path::Join(installDir, name);
        if (!BelongsToProduct(name, child, rootList)) {
            WriteLog(L"File NOT exists in xml: %s", UpperName(name).c_str());
            removal_tally::Kept();
            return;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsReparsePoint(attributes)) {
            if (!TooLongToWalk(child)) {
                DeleteTreeEntries(child, installVolumePath.empty() ? installVolumePath : path::Join(installVolumePath, name),
                                  attributes, leftovers, &progress, &keptForLast);
            }
        } else if (IsKept(child, &keptForLast)) {
            return;
        } else if (DeleteEntry(child, installVolumePath.empty() ? installVolumePath : path::Join(installVolumePath, name), attributes,
                           leftovers)) {
            WriteLog(L"Delete File: %s", child.c_str());
            progress.OnFileDeleted();
        }
    });
    bool removed = RemoveEmptyFolder(installDir);
    WriteLog(L"remove directory %s %s", installDir.c_str(), removed ? L"suceess" : L"failed.");
}

void RemoveSecondUninstaller() {
    std::wstring programFiles = ProgramFilesFolder();
    if (programFiles.empty()) return;
    std::wstring kel = path::Join(programFiles, L"Kel");
    std::wstring keltapis = path::Join(kel, L"Keltapis");
    std::wstring uninstaller = path::Join(keltapis, L"Uninstall.exe");
    if (PassesThroughLink(programFiles, L"Kel\\Keltapis\\Uninstall.exe") ||
        IsReparsePoint(::GetFileAttributesW(uninstaller.c_str()))) {
        WriteLog(L"refuse to remove %s: it passes through a link", uninstaller.c_str());
        return;
    }
    if (path::Exists(uninstaller)) DeletePlainFile(uninstaller);
    if (path::Exists(keltapis)) RemoveEmptyFolder(keltapis);
    if (path::Exists(kel)) RemoveEmptyFolder(kel);
}

bool DeleteByExtension(const std::wstring& directory, const std::wstring& extension) {
    if (extension.empty() || TooLongToWalk(directory)) return false;
    std::wstring why = WhyProtectedDirectory(directory);
    if (!why.empty()) {
        WriteLog(L"refuse to delete %s files in %s: %s", extension.c_str(), directory.c_str(), why.c_str());
        return false;
    }
    return DeleteByExtensionBelow(directory, extension);
}
