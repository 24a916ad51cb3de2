#include "base/WebAddress.h"

#include <windows.h>
#include <shellapi.h>

#include "base/PathUtil.h"
#include "base/Registry.h"
#include "base/SmartLogger.h"
#include "base/WinHandle.h"

namespace web {

namespace {

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && text::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsElevated() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return true;  // assume the worst
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return true;
    return elevation.TokenIsElevated != 0;
}

}  // namespace

bool IsWebAddress(const std::wstring& address) {
    size_t hostStart = StartsWithNoCase(address, L"http://") ? 7 : StartsWithNoCase(address, L"https://") ? 8 : 0;
    return hostStart != 0 && address.size() > hostStart;
}

bool OpenWebAddress(const std::wstring& address) {
    if (!IsWebAddress(address)) {
        WriteLog(L"not a web address, not opened");
        return false;
    }
    std::wstring scheme = address.substr(0, address.find(L':'));
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    win::UniqueRegKey machineClass;
    if (IsElevated()) {
        machineClass = registry::OpenKey(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Classes\\" + scheme).c_str(), KEY_READ);
        if (!machineClass) {
            WriteLog(L"no browser registered for %s on this machine, address not opened", scheme.c_str());
            return false;
        }
        info.fMask |= SEE_MASK_CLASSKEY;
        info.hkeyClass = machineClass.get();
    }
    if (!::ShellExecuteExW(&info)) {
        WriteLog(L"address not opened, error %u", static_cast<unsigned>(::GetLastError()));
        return false;
    }
    return true;
}

}  // namespace web
