/*
 * Writes test values of several types and sizes under a scratch key in the current user's hive,
 * then reads them back with registry::ReadString. Strings are read only when they are REG_SZ and
 * fit the 259-character limit. The last check shows that a missing value leaves the output
 * argument alone. The whole scratch tree is deleted at the end.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/Registry.h"
#include "base/WinHandle.h"

namespace {

const wchar_t kScratchKey[] = L"Software\\LumoraTests\\Registry";

struct Case {
    const char* name;
    DWORD type;
    std::wstring data;  // stored as given, terminator included unless dropped
    bool withTerminator;
    bool readable;
};

}  // namespace

TEST(Registry, StringValuesAreReadOnlyWhenTheyFitAndHaveTheRightType) {
    win::UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kScratchKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                nullptr),
              ERROR_SUCCESS);
    const Case cases[] = {
        {"short", REG_SZ, L"abc", true, true},
        {"exactly the limit with terminator", REG_SZ, std::wstring(259, L'x'), true, true},
        {"exactly the limit without terminator", REG_SZ, std::wstring(259, L'y'), false, true},
        {"one over the limit", REG_SZ, std::wstring(260, L'z'), true, false},
        {"expandable refused", REG_EXPAND_SZ, L"%TEMP%", true, false},
        {"number refused", REG_BINARY, L"ab", false, false},
    };
    for (const Case& c : cases) {
        // The byte count decides whether a terminator is stored: "abc" with it is (3 + 1) × 2 = 8
        // bytes; 259 characters without it is 518 bytes.
        size_t bytes = (c.data.size() + (c.withTerminator ? 1 : 0)) * sizeof(wchar_t);
        ASSERT_EQ(::RegSetValueExW(key.get(), L"value", 0, c.type, reinterpret_cast<const BYTE*>(c.data.c_str()),
                                   static_cast<DWORD>(bytes)),
                  ERROR_SUCCESS);
        // Each case overwrites the same value name, so this read sees only the current case.
        std::wstring read = registry::ReadString(HKEY_CURRENT_USER, kScratchKey, L"value", 259);
        EXPECT_EQ(read, c.readable ? c.data : L"") << c.name;
    }
    std::wstring untouched = L"kept";
    // This overload reads through the already open key, returns false for a missing value and
    // leaves its output unchanged.
    EXPECT_FALSE(registry::ReadString(key.get(), L"missing", 259, true, untouched));
    EXPECT_EQ(untouched, L"kept");
    key.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\LumoraTests");
}
