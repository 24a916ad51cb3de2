/*
 * Reads and writes registry values through key owners that close each handle on return. String
 * reads give the API a bounded buffer and end the data at its first terminator, even when none was
 * stored. They refuse wrong types and over-long text. Writes create the key when it is missing.
 */
#include "base/Registry.h"

#include <cstring>
#include <vector>

#include "base/WinHandle.h"

namespace registry {

win::UniqueRegKey OpenKey(HKEY parent, const wchar_t* subKey, REGSAM access) {
    win::UniqueRegKey key;
    // Reset so that a failed open always hands back an empty owner, which callers test with !key.
    if (::RegOpenKeyExW(parent, subKey, 0, access, key.put()) != ERROR_SUCCESS) key.reset();
    return key;
}

bool ReadString(HKEY key, const wchar_t* name, size_t maxChars, bool allowExpandType, std::wstring& text) {
    // Room for maxChars characters and their terminator, plus one spare so a
    // value stored without a terminator can still be ended.
    std::vector<wchar_t> buffer(maxChars + 2, L'\0');
    DWORD type = 0;
    // Only maxChars+1 characters are offered, so the last slot stays zero. With maxChars 3 the
    // buffer has 5 slots and size is 8 bytes; an 8-byte result gets its terminator at index 4.
    DWORD size = static_cast<DWORD>((maxChars + 1) * sizeof(wchar_t));
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && !(allowExpandType && type == REG_EXPAND_SZ)) return false;
    // The stored data need not carry its terminator; the text ends at the first one.
    buffer[size / sizeof(wchar_t)] = L'\0';
    std::wstring value = buffer.data();
    // Catches text that was stored without a terminator and filled the offered space, such as 4
    // characters when maxChars is 3.
    if (value.size() > maxChars) return false;
    text = std::move(value);
    return true;
}

bool ReadAnsiString(HKEY key, const char* name, size_t maxBytes, std::string& text) {
    std::vector<char> buffer(maxBytes + 1, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(maxBytes);
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The buffer's extra zero byte and the strnlen bound keep the text within the bytes that were
    // returned.
    text.assign(buffer.data(), strnlen(buffer.data(), size < maxBytes ? size : maxBytes));
    return true;
}

std::wstring ReadString(HKEY root, const wchar_t* subKey, const wchar_t* name, size_t maxChars, REGSAM view,
                        bool allowExpandType) {
    win::UniqueRegKey key = OpenKey(root, subKey, KEY_QUERY_VALUE | view);
    if (!key) return std::wstring();
    std::wstring text;
    // Its result is ignored: on failure the text stays empty.
    ReadString(key.get(), name, maxChars, allowExpandType, text);
    return text;
}

namespace {

bool WriteValue(HKEY root, const wchar_t* subKey, const wchar_t* name, DWORD type, const void* data, DWORD size,
                REGSAM view) {
    win::UniqueRegKey key;
    if (::RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view, nullptr,
                          key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace

bool WriteString(HKEY root, const wchar_t* subKey, const wchar_t* name, const std::wstring& text, REGSAM view) {
    DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return WriteValue(root, subKey, name, REG_SZ, text.c_str(), size, view);
}

bool WriteDword(HKEY root, const wchar_t* subKey, const wchar_t* name, DWORD value, REGSAM view) {
    return WriteValue(root, subKey, name, REG_DWORD, &value, sizeof(value), view);
}

}  // namespace registry
