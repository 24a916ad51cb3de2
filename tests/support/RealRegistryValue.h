// A registry value of the real registry (the program under test is another
// process), set for one test and put back as it was. The key is opened anew
// for each change: a removal deletes the product's keys under the test's feet.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/WinHandle.h"

namespace testing_support {

class RealRegistryValue {
public:
    RealRegistryValue(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view = KEY_WOW64_32KEY);
    ~RealRegistryValue();
    RealRegistryValue(const RealRegistryValue&) = delete;
    RealRegistryValue& operator=(const RealRegistryValue&) = delete;

    void Set(const std::wstring& value);
    void Remove();
    std::wstring Read() const;

private:
    win::UniqueRegKey Open() const;

    HKEY root_;
    std::wstring key_;
    std::wstring name_;
    REGSAM view_;
    bool had_ = false;
    DWORD type_ = REG_SZ;
    std::vector<BYTE> previous_;
};

}  // namespace testing_support
