/*
 * Recognises which product a folder holds by testing each table row's marker programs in order.
 * The first row with a marker present supplies the product code and the per-user PID read from
 * that row's key. The run-time lookup applies the same test to the module's own directory.
 */
#include "engine/ProductInfo.h"

#include <vector>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "base/WinHandle.h"

namespace {

struct ProductRow {
    const wchar_t* markers[2];  // programs whose presence names the product
    const wchar_t* code;
    const wchar_t* userKey;     // below HKEY_CURRENT_USER, holds "PID"
};

constexpr ProductRow kProducts[] = {
    {{product::kMainExecutable, L"Kelwpapp.exe"}, product::kProductCode, product::kProductUserKey},
    {{L"OrbisPlayer.exe", nullptr}, L"orbis", L"Software\\OrbisPlayer"},
};

constexpr size_t kMaxPidChars = MAX_PATH;

std::wstring ReadPid(const wchar_t* subKey) {
    return registry::ReadString(HKEY_CURRENT_USER, subKey, L"PID", kMaxPidChars);
}

}  // namespace

ProductInfo GetProductInfo(const std::wstring& directory) {
    ProductInfo info;
    if (directory.empty()) return info;
    for (const ProductRow& row : kProducts) {
        for (const wchar_t* marker : row.markers) {
            // A null marker only pads a row that has a single program.
            if (marker == nullptr || !path::Exists(path::Join(directory, marker))) continue;
            info.code = row.code;
            info.pid = ReadPid(row.userKey);
            return info;
        }
    }
    return info;
}

ProductInfo GetRunningProductInfo() { return GetProductInfo(path::ModuleDirectory()); }
