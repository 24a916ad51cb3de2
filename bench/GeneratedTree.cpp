/*
 * Builds and removes benchmark trees with plain Win32 calls. MakeGeneratedTree creates the folders
 * top-down and fills each one with zero-filled 512-byte files through MakeFiles. BareDelete
 * removes a tree depth-first, each folder's files before the folder itself. Failures of single
 * calls are ignored throughout.
 */
#include "GeneratedTree.h"

#include <windows.h>

#include <cwchar>

#include "base/PathUtil.h"
#include "base/WinHandle.h"

namespace bench {

namespace {

void MakeFiles(const std::wstring& folder, int count) {
    static const char kBody[512] = {};
    for (int i = 0; i < count; ++i) {
        wchar_t name[32];
        // _snwprintf leaves no terminator when it truncates, hence the explicit one; %02d only
        // widens past 99, as in data100.bin.
        _snwprintf(name, 32, L"data%02d.bin", i);
        name[31] = L'\0';
        win::UniqueFile file(::CreateFileW(path::Join(folder, name).c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) ::WriteFile(file.get(), kBody, sizeof(kBody), &written, nullptr);
    }
}

}  // namespace

// CreateDirectoryW makes one level only, so root's parent must already exist; an existing folder
// is simply reused.
void MakeGeneratedTree(const std::wstring& root, const std::vector<std::wstring>& topFolders, int subFolders,
                       int filesPerFolder) {
    ::CreateDirectoryW(root.c_str(), nullptr);
    for (const std::wstring& top : topFolders) {
        std::wstring folder = path::Join(root, top);
        ::CreateDirectoryW(folder.c_str(), nullptr);
        MakeFiles(folder, filesPerFolder);
        for (int sub = 0; sub < subFolders; ++sub) {
            wchar_t name[32];
            _snwprintf(name, 32, L"pack%03d", sub);
            name[31] = L'\0';
            std::wstring child = path::Join(folder, name);
            ::CreateDirectoryW(child.c_str(), nullptr);
            MakeFiles(child, filesPerFolder);
        }
    }
}

void BareDelete(const std::wstring& directory) {
    WIN32_FIND_DATAW data;
    win::UniqueFind find(::FindFirstFileW(path::Join(directory, L"*").c_str(), &data));
    if (find) {
        do {
            // Skips the entries for the folder itself and its parent, which would otherwise
            // recurse forever.
            if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
            std::wstring child = path::Join(directory, data.cFileName);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) BareDelete(child);
            else ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(find.get(), &data));
    }
    // Closes the search handle first so it no longer holds the folder open when the folder is
    // removed.
    find.reset();
    ::RemoveDirectoryW(directory.c_str());
}

}  // namespace bench
