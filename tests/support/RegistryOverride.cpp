#include "support/RegistryOverride.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include "base/WinHandle.h"

namespace testing_support {

namespace {

constexpr wchar_t kScratchParent[] = L"Software\\LumoraTests";

const wchar_t* RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return L"HKLM";
    if (root == HKEY_CURRENT_USER) return L"HKCU";
    return nullptr;
}

std::wstring UniqueName() {
    GUID guid = {};
    ::CoCreateGuid(&guid);
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return L"override-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + text;
}

}  // namespace

RegistryOverride::RegistryOverride(std::initializer_list<HKEY> roots)
    : path_(std::wstring(kScratchParent) + L"\\" + UniqueName()) {
    // Every scratch key is created before the first root is redirected, so all
    // of them lie below the real HKEY_CURRENT_USER.
    std::vector<win::UniqueRegKey> scratch;
    for (HKEY root : roots) {
        const wchar_t* name = RootName(root);
        if (name == nullptr) {
            ADD_FAILURE() << "RegistryOverride: only HKLM and HKCU are redirected";
            continue;
        }
        win::UniqueRegKey key;
        std::wstring path = path_ + L"\\" + name;
        LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                        key.put(), nullptr);
        if (status != ERROR_SUCCESS) {
            ADD_FAILURE() << "RegistryOverride: cannot create the scratch key, error " << status;
            continue;
        }
        scratch.push_back(std::move(key));
        roots_.push_back(root);
    }
    for (size_t i = 0; i < roots_.size(); ++i) {
        // The system keeps a duplicate of the handle; ours is closed with `scratch`.
        LONG status = ::RegOverridePredefKey(roots_[i], scratch[i].get());
        if (status != ERROR_SUCCESS) ADD_FAILURE() << "RegOverridePredefKey failed, error " << status;
    }
}

RegistryOverride::~RegistryOverride() {
    for (HKEY root : roots_) ::RegOverridePredefKey(root, nullptr);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kScratchParent);  // only when no other test uses it
}

}  // namespace testing_support
