/*
 * Finds, reads and writes the login token in the user's roaming configuration file through the
 * private profile API. UserConfigFile returns an empty path when the folder is missing, is a link
 * or cannot be created. ReadToken and WriteLogin treat an empty path as nothing to do.
 */
#include "ui/screens/LoginConfig.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "engine/PathSafety.h"

namespace login_config {

namespace {

std::wstring RoamingAppData() {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

bool IsLink(const std::wstring& path) { return IsReparsePoint(::GetFileAttributesW(path.c_str())); }

}  // namespace

bool IsWritableValue(const std::wstring& value) {
    // A value longer than kMaxTokenChars, or one holding a character below space or DEL, cannot be
    // written; an empty value passes.
    if (value.size() > kMaxTokenChars) return false;
    for (wchar_t c : value) {
        if (c < L' ' || c == 0x7F) return false;
    }
    return true;
}

std::wstring UserConfigFile() {
    std::wstring roaming = RoamingAppData();
    if (roaming.empty()) {
        WriteLog(L"login config: no application data folder");
        return std::wstring();
    }
    std::wstring folder = path::Join(roaming, product::kUserDataFolder);
    std::wstring file = path::Join(folder, product::kConfigFile);
    // Checked before the folder is created, so a link standing in for the folder or the file is
    // not written through.
    if (IsLink(folder) || IsLink(file)) {
        WriteLog(L"login config: [%s] is a link, not written", file.c_str());
        return std::wstring();
    }
    // A folder made by someone else between the first check and CreateDirectoryW still counts as
    // present at the second check.
    if (!path::DirectoryExists(folder) && !::CreateDirectoryW(folder.c_str(), nullptr) &&
        !path::DirectoryExists(folder)) {
        WriteLog(L"login config: folder [%s] not created, error %lu", folder.c_str(), ::GetLastError());
        return std::wstring();
    }
    return file;
}

std::wstring ReadToken(const std::wstring& file) {
    if (file.empty()) return std::wstring();
    // One slot more than the limit holds the terminator; a longer stored token comes back cut to
    // kMaxTokenChars.
    std::vector<wchar_t> buffer(kMaxTokenChars + 1, L'\0');
    DWORD length = ::GetPrivateProfileStringW(product::kLoginSection, product::kLoginTokenEntry, L"", buffer.data(),
                                              static_cast<DWORD>(buffer.size()), file.c_str());
    return std::wstring(buffer.data(), length < buffer.size() ? length : buffer.size() - 1);
}

bool WriteLogin(const std::wstring& file, const std::wstring& token, const std::wstring& tokenKey) {
    if (file.empty()) return false;
    // A value that cannot be written is stored as empty rather than skipped, so its old entry is
    // cleared.
    const std::wstring safeToken = IsWritableValue(token) ? token : std::wstring();
    const std::wstring safeKey = IsWritableValue(tokenKey) ? tokenKey : std::wstring();
    if (safeToken.size() != token.size() || safeKey.size() != tokenKey.size())
        WriteLog(L"login config: a value with control characters or too long was written empty");
    bool written = ::WritePrivateProfileStringW(product::kLoginSection, product::kLoginTokenEntry, safeToken.c_str(),
                                                file.c_str()) != FALSE;
    // Both entries are attempted even when the first write fails; written stays true only when
    // both succeed.
    written = ::WritePrivateProfileStringW(product::kLoginSection, product::kLoginTokenKeyEntry, safeKey.c_str(),
                                           file.c_str()) != FALSE && written;
    if (!written) WriteLog(L"login config: [%s] not written, error %lu", file.c_str(), ::GetLastError());
    return written;
}

}  // namespace login_config
