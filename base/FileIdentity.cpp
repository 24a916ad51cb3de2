#include "base/FileIdentity.h"

#include <cwctype>
#include <vector>

namespace fileid {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct IoStatus {
    LONG status;
    ULONG_PTR information;
};

std::wstring WithoutLongPrefix(std::wstring path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

bool SetDisposition(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

}  // namespace

std::wstring FinalPathOf(HANDLE handle) {
    wchar_t buffer[MAX_PATH + 8];
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    if (length == 0) return std::wstring();
    if (length < MAX_PATH + 8) return WithoutLongPrefix(std::wstring(buffer, length));
    std::vector<wchar_t> larger(length + 1, L'\0');
    length = ::GetFinalPathNameByHandleW(handle, larger.data(), length + 1, FILE_NAME_NORMALIZED);
    if (length == 0 || length > larger.size() - 1) return std::wstring();
    return WithoutLongPrefix(std::wstring(larger.data(), length));
}

std::wstring FinalPath(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    win::UniqueFile handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle ? FinalPathOf(handle.get()) : std::wstring();
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && std::towupper(a[i]) != std::towupper(b[i])) return false;
    }
    return true;
}

bool IsSameOrBelow(const std::wstring& ancestor, const std::wstring& path) {
    if (ancestor.empty() || path.size() < ancestor.size()) return false;
    if (!SamePath(ancestor, path.substr(0, ancestor.size()))) return false;
    // A drive root's final path ends in its separator already.
    return path.size() == ancestor.size() || ancestor.back() == L'\\' || path[ancestor.size()] == L'\\';
}

win::UniqueFile OpenEntry(const std::wstring& path, DWORD access) {
    return win::UniqueFile(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

namespace {

struct CountedName {
    USHORT length;
    USHORT maximumLength;
    wchar_t* buffer;
};
struct ObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    CountedName* objectName;
    ULONG attributes;
    void* securityDescriptor;
    void* securityQualityOfService;
};
using OpenFileFn = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, ObjectAttributes*, IoStatus*, ULONG, ULONG);
constexpr ULONG kObjectCaseInsensitive = 0x40;
constexpr ULONG kFileSynchronousIoNonAlert = 0x20;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kFileOpenReparsePoint = 0x200000;

OpenFileFn OpenFileFunction() {
    static OpenFileFn function = reinterpret_cast<OpenFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtOpenFile")));
    return function;
}

}  // namespace

win::UniqueFile OpenFolder(const std::wstring& path) {
    return win::UniqueFile(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                                           SYNCHRONIZE,
                                         kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

win::UniqueFile OpenInFolder(HANDLE folder, const wchar_t* name, DWORD access) {
    OpenFileFn open = OpenFileFunction();
    size_t length = name ? wcslen(name) : 0;
    if (!open || folder == INVALID_HANDLE_VALUE || length == 0 || length > 255) return win::UniqueFile();
    CountedName counted = {static_cast<USHORT>(length * sizeof(wchar_t)), static_cast<USHORT>(length * sizeof(wchar_t)),
                           const_cast<wchar_t*>(name)};
    ObjectAttributes attributes = {sizeof(attributes), folder, &counted, kObjectCaseInsensitive, nullptr, nullptr};
    IoStatus io = {};
    HANDLE handle = nullptr;
    if (open(&handle, access | SYNCHRONIZE, &attributes, &io, kShareAll,
             kFileSynchronousIoNonAlert | kFileOpenForBackupIntent | kFileOpenReparsePoint) < 0) {
        return win::UniqueFile();
    }
    return win::UniqueFile(handle);
}

bool NamesEntry(HANDLE handle, const std::wstring& expectedFinal) {
    return SamePath(FinalPathOf(handle), expectedFinal);
}

namespace {

// NtQueryInformationFile with FileNameInformation: the same answer as
// GetFileInformationByHandleEx(FileNameInfo) with one layer less, which
// counts in the bulk deletion's per-file check.
using QueryInformationFileFn = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
constexpr int kFileNameInformation = 9;

QueryInformationFileFn QueryInformationFile() {
    static QueryInformationFileFn function = reinterpret_cast<QueryInformationFileFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    return function;
}

}  // namespace

std::wstring VolumePathOf(HANDLE handle) {
    alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + (MAX_PATH + 8) * sizeof(wchar_t)];
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (QueryInformationFileFn query = QueryInformationFile()) {
        IoStatus io = {};
        if (query(handle, &io, name, sizeof(buffer), kFileNameInformation) >= 0 &&
            name->FileNameLength <= sizeof(buffer) - sizeof(FILE_NAME_INFO)) {
            return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
        }
    }
    if (::GetFileInformationByHandleEx(handle, FileNameInfo, name, sizeof(buffer))) {
        return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
    }
    if (::GetLastError() != ERROR_MORE_DATA) return std::wstring();
    std::vector<char> larger(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    name = reinterpret_cast<FILE_NAME_INFO*>(larger.data());
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(larger.size()))) {
        return std::wstring();
    }
    return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

bool KeyOf(const std::wstring& path, EntryKey* key) {
    if (path.empty()) return false;
    win::UniqueFile handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &information)) return false;
    key->volume = information.dwVolumeSerialNumber;
    key->indexHigh = information.nFileIndexHigh;
    key->indexLow = information.nFileIndexLow;
    return true;
}

std::wstring VolumePath(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    win::UniqueFile handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle ? VolumePathOf(handle.get()) : std::wstring();
}

bool NamesVolumeEntry(HANDLE handle, const std::wstring& expectedVolumePath) {
    return SamePath(VolumePathOf(handle), expectedVolumePath);
}

bool IsReparsePointHandle(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag))) return false;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DWORD LinkCount(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information = {};
    return ::GetFileInformationByHandle(handle, &information) ? information.nNumberOfLinks : 0;
}

bool DeleteByHandle(HANDLE handle) {
    if (SetDisposition(handle)) return true;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
    FILE_BASIC_INFO basic = {};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic))) return false;
    if (!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) return false;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) && SetDisposition(handle);
}

bool RenameByHandle(HANDLE handle, const std::wstring& target) {
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t), 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    return ::SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}

}  // namespace fileid
