#include "config/ResourceUnpack.h"

#include <shlobj.h>

#include "base/FileIdentity.h"
#include "base/PathUtil.h"
#include "base/ProtectedFolder.h"
#include "base/SmartLogger.h"
#include "base/WinHandle.h"
#include "config/Extract7z.h"
#include "config/TempName.h"

namespace {

// Deletes an existing file at `path`, through a handle that names the entry
// itself: a link (which a platform may show as a plain file) is refused, and
// so is a read-only file. True when the name is free.
bool DeleteOldFile(const std::wstring& path) {
    win::UniqueFile old(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!old) return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
    std::wstring folder = fileid::FinalPath(path::Parent(path));
    if (folder.empty() || !fileid::NamesEntry(old.get(), path::Join(folder, path::FileName(path)))) {
        WriteLog(L"[%s] is a link, not replaced", path.c_str());
        return false;
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return ::SetFileInformationByHandle(old.get(), FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

// Creates `path` anew (never writing into an existing entry) and writes
// `size` bytes in blocks of kWriteBlock.
bool WriteNewFile(const std::wstring& path, const void* data, DWORD size) {
    if (!DeleteOldFile(path)) return false;
    win::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        WriteLog(L"cannot create [%s], error %u", path.c_str(), static_cast<unsigned>(::GetLastError()));
        return false;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    for (DWORD offset = 0; offset < size;) {
        DWORD block = size - offset < CResourceUnpack::kWriteBlock ? size - offset : CResourceUnpack::kWriteBlock;
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes + offset, block, &written, nullptr) || written != block) {
            // A short copy would only fail later, as a damaged archive or list.
            WriteLog(L"write [%s] failed at %u, error %u", path.c_str(), static_cast<unsigned>(offset),
                     static_cast<unsigned>(::GetLastError()));
            return false;
        }
        offset += block;
    }
    return true;
}

}  // namespace

bool CResourceUnpack::Init(HMODULE module, const wchar_t* name, const wchar_t* type) {
    Reset();
    HRSRC resource = ::FindResourceW(module, name, type);
    if (!resource) return false;
    HGLOBAL loaded = ::LoadResource(module, resource);
    if (!loaded) return false;
    const void* data = ::LockResource(loaded);
    DWORD size = ::SizeofResource(module, resource);
    if (!data) return false;
    data_ = data;
    size_ = size;
    return true;
}

bool CResourceUnpack::SaveTo(const std::wstring& path) const {
    if (path.empty()) return false;
    return WriteNewFile(path, data_, data_ ? size_ : 0);
}

bool CResourceUnpack::Unpack(std::wstring& outputFolder) const {
    // A new folder that only administrators may change holds both the archive
    // and what is unpacked from it: nothing there can be a planted link.
    std::wstring folder = CreateTempName();
    if (folder.empty()) {
        WriteLog(L"unpack: no free temporary name for the output folder");
        return false;
    }
    if (!win::CreateAdminOnlyFolder(folder)) {
        WriteLog(L"unpack: cannot create [%s], error %u", folder.c_str(), static_cast<unsigned>(::GetLastError()));
        return false;
    }
    std::wstring archiveFile = CreateTempNameIn(folder);
    if (archiveFile.empty()) {
        WriteLog(L"unpack: no free temporary name for the archive");
        return false;
    }
    if (!SaveTo(archiveFile)) return false;
    if (Extract7z(archiveFile, folder) != 0) return false;

    outputFolder = folder;
    ::DeleteFileW(archiveFile.c_str());
    return true;
}

void CResourceUnpack::Reset() {
    data_ = nullptr;
    size_ = 0;
}
