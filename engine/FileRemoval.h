// The engine's file operations: deleting files and trees, the bulk deletion of
// the installation directory guided by the root-directory list, and the
// removal of what the product's registry lists name. Links (junctions, mount
// points, symbolic links) are removed as links, or left where the platform
// cannot remove only the link; nothing behind one is touched. Every file is
// deleted, moved or scheduled through a handle checked to name the entry itself.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/LeftoverList.h"

class IUninstallRootDirList;

// Progress of the bulk deletion, implemented by the engine.
class IDeleteProgress {
public:
    // The number of files the deletion will visit (200 when counting failed).
    virtual void SetTotalCount(int count) = 0;
    // One more file visited (see DeleteAllFilesInDir for which ones count).
    virtual void OnFileDeleted() = 0;
    virtual ~IDeleteProgress() = default;
};

// Removes an empty folder (counted for the removal's summary); false when it
// is not empty, missing or cannot be removed.
bool RemoveEmptyFolder(const std::wstring& directory);

// Deletes a file, or a directory with everything in it; appends the path to
// `leftovers` and returns false when it still exists afterwards.
bool DeleteOneFile(const std::wstring& path, LeftoverList& leftovers);

// Deletes a tree entry by entry with DeleteOneFile, calling
// progress->OnFileDeleted() after each file visited (deleted or not) when
// progress is not null. False only for an empty path or one of 260+ characters.
bool DeleteDirectoryRecursive(const std::wstring& directory, LeftoverList& leftovers,
                              IDeleteProgress* progress = nullptr);

// Deletes a tree; files that cannot go now are registered for deletion at restart.
bool DeleteDirectoryTree(const std::wstring& directory);

// Deletes a file, else registers it for deletion at restart (false then).
// True also when the file does not exist.
bool DeleteFileOrSchedule(const std::wstring& path);

// Deletes a directory and its contents (no recycle bin, no UI). The tree is
// walked by hand rather than by the shell's delete, which would delete
// through a file link that the platform does not show as one.
bool ShellDeleteDirectory(const std::wstring& directory);

// Moves a file or directory to a fresh GUID ".tmp" name in its temporary
// folder (TempLocation.h). True with `newPath` set when the item is gone from
// its old place.
bool MoveToTemp(const std::wstring& path, std::wstring& newPath);

// Deletes a file or an empty directory at once; true when the path is gone.
bool RemoveNowIfPossible(const std::wstring& path);

// Deletes what the value names of HKLM `keyPath` name below `installDir`
// (names that are absolute or leave the directory are refused and logged).
void RemoveFilesByRegistry(const std::wstring& installDir, const std::wstring& keyPath, LeftoverList& leftovers);

// Counts the files the bulk deletion of `installDir` will visit below `directory`.
bool CountListedFiles(const std::wstring& directory, const std::wstring& installDir,
                      IUninstallRootDirList* rootList, int& count);

// The bulk deletion: every top-level entry that is in the root-directory list
// or signed by a trusted publisher, then the directory itself when empty.
// Refused (logged) for a drive root, system or special-folder root. The files
// named in `keptForLast` (full paths) are passed over, for the caller to
// delete at the end.
void DeleteAllFilesInDir(const std::wstring& installDir, IUninstallRootDirList* rootList, LeftoverList& leftovers,
                         IDeleteProgress& progress, const std::vector<std::wstring>& keptForLast = {});

// Deletes "<Program Files>\Kel\Keltapis\Uninstall.exe" and the two folders when empty.
void RemoveSecondUninstaller();

// Deletes, or moves away and schedules, every file below `directory` whose
// extension is `extension` (with its dot, case-insensitive).
bool DeleteByExtension(const std::wstring& directory, const std::wstring& extension);

// The trusted-publisher check used for unlisted top-level entries
// (IsTrustedFile by default); replaceable for tests. Returns the previous one.
using TrustedFileCheck = bool (*)(const wchar_t* path);
TrustedFileCheck SetTrustedFileCheck(TrustedFileCheck check);
