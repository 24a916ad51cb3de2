// What an opened handle really names. A path may reach a file through a link,
// a short name, a "\\?\" form or a drive letter mapped onto another folder;
// the final path of an opened handle undoes all of these, so decisions about
// what may be written or deleted are taken on handles, never on spellings.
#pragma once

#include <windows.h>

#include <string>

#include "base/WinHandle.h"

namespace fileid {

// The final path of an opened file or folder, without the "\\?\" prefix
// ("\\?\UNC\server\share" becomes "\\server\share"); empty on failure.
std::wstring FinalPathOf(HANDLE handle);

// The final path of an existing file or folder (links followed); empty when
// it cannot be opened.
std::wstring FinalPath(const std::wstring& path);

// Case-insensitive equality of two final paths.
bool SamePath(const std::wstring& a, const std::wstring& b);

// True when `path` is `ancestor` or lies below it (both final paths).
bool IsSameOrBelow(const std::wstring& ancestor, const std::wstring& path);

// Opens an existing entry for `access` without following a link where the
// platform can open the link itself (FILE_FLAG_OPEN_REPARSE_POINT), folders
// included; every kind of sharing is allowed.
win::UniqueFile OpenEntry(const std::wstring& path, DWORD access);

// Opens a folder for walking and for opening its entries relative to it.
win::UniqueFile OpenFolder(const std::wstring& path);
// Opens the entry `name` of the folder opened as `folder` (OpenFolder), as
// OpenEntry does, without the cost of resolving the whole path again.
// Invalid on failure (callers then open the entry by its full path).
win::UniqueFile OpenInFolder(HANDLE folder, const wchar_t* name, DWORD access);

// True when `handle` names the entry `expectedFinal` itself: false when the
// open went through a link to something else (a platform that follows file
// links even when asked not to shows it only here).
bool NamesEntry(HANDLE handle, const std::wstring& expectedFinal);

// The path of an opened entry below its volume's root ("\\dir\\name"), as the
// file system resolves it; empty on failure. Much cheaper than the final path,
// for checks made once per file: compared with the same of the entry's folder
// and its name, it tells whether the open went through a link.
std::wstring VolumePathOf(HANDLE handle);
// The same for an existing file or folder (links followed); empty on failure.
std::wstring VolumePath(const std::wstring& path);
// True when `handle` names the entry `expectedVolumePath` itself.
bool NamesVolumeEntry(HANDLE handle, const std::wstring& expectedVolumePath);

// What an existing file or folder is, whatever path reached it (links, short
// names and drive letters followed): its volume's serial number and its index
// on that volume.
struct EntryKey {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const EntryKey& other) const {
        return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
    }
};
// False when the entry cannot be opened or asked.
bool KeyOf(const std::wstring& path, EntryKey* key);

// True when the opened entry is a reparse point (a link opened as itself).
bool IsReparsePointHandle(HANDLE handle);

// The number of names (hard links) of the opened file; 0 on failure.
DWORD LinkCount(HANDLE handle);

// Deletes the entry that `handle` names (opened with DELETE access), clearing
// a read-only attribute first when needed (FILE_WRITE_ATTRIBUTES access).
bool DeleteByHandle(HANDLE handle);

// Renames the entry that `handle` names (opened with DELETE access) to
// `target`, never replacing an existing one.
bool RenameByHandle(HANDLE handle, const std::wstring& target);

}  // namespace fileid
