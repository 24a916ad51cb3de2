/*
 * Works out the system directory and loads Windows libraries from it by full path, once
 * HardenDllSearch has narrowed the process's default DLL search. SystemProc reuses a module of
 * that name already in the process and otherwise loads it through LoadSystemLibrary; neither path
 * frees the module.
 */
#include "base/SystemLibrary.h"

#include <string>

namespace win {

namespace {

std::wstring SystemDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    // Zero means the call failed, and a length at or above MAX_PATH means the buffer was too
    // small, so both fall back to the fixed folder.
    if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32";
    return std::wstring(buffer, length);
}

}  // namespace

void HardenDllSearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    // Null where kernel32 has no such export, and then only the following call narrows the search.
    if (setDefault) setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    // Also drops the current directory from the classic search order on
    // systems without SetDefaultDllDirectories.
    ::SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    std::wstring path = SystemDirectory() + L"\\" + fileName;
    // With a full path, this flag makes the library's own dependencies be searched from its folder
    // first rather than from the program's folder.
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC SystemProc(const wchar_t* library, const char* export_name) {
    HMODULE module = ::GetModuleHandleW(library);
    if (module == nullptr) module = LoadSystemLibrary(library);
    return module ? ::GetProcAddress(module, export_name) : nullptr;
}

}  // namespace win
