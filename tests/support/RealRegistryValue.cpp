/*
 * Saves one registry value's data and type when constructed. On destruction it puts that data
 * back, or deletes the value if there was none. In between, a test can Set, Remove and Read the
 * value. Every call reopens the key through Open, which creates the key if it is missing, in the
 * registry view given.
 */
#include "support/RealRegistryValue.h"

namespace testing_support {

RealRegistryValue::RealRegistryValue(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view)
    : root_(root), key_(key), name_(name), view_(view) {
    win::UniqueRegKey open = Open();
    DWORD size = 0;
    // The first query, with no buffer, gets the size and type, and the second fills previous_ with
    // the raw bytes.
    if (open && ::RegQueryValueExW(open.get(), name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
        had_ = true;
        previous_.resize(size);
        ::RegQueryValueExW(open.get(), name, nullptr, &type_, previous_.data(), &size);
    }
}

RealRegistryValue::~RealRegistryValue() {
    win::UniqueRegKey open = Open();
    // The value is restored with its original type and bytes, whatever type Set wrote over it.
    if (had_) ::RegSetValueExW(open.get(), name_.c_str(), 0, type_, previous_.data(), static_cast<DWORD>(previous_.size()));
    else ::RegDeleteValueW(open.get(), name_.c_str());
}

void RealRegistryValue::Set(const std::wstring& value) {
    win::UniqueRegKey open = Open();
    ::RegSetValueExW(open.get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void RealRegistryValue::Remove() { ::RegDeleteValueW(Open().get(), name_.c_str()); }

std::wstring RealRegistryValue::Read() const {
    wchar_t buffer[1024] = {};
    // One wide character is held back so the buffer always ends in a null. A longer value fails
    // the query and gives an empty result.
    DWORD size = sizeof(buffer) - sizeof(wchar_t), type = 0;
    if (::RegQueryValueExW(Open().get(), name_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return buffer;
}

win::UniqueRegKey RealRegistryValue::Open() const {
    win::UniqueRegKey open;
    ::RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, open.put(), nullptr);
    return open;
}

}  // namespace testing_support
