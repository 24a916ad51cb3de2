// Sizes of the shipped binaries as the build leaves them (stripped and signed;
// the debug information lies beside them in ".debug" files). Every launch hashes
// the program and the first one copies it into %TEMP%, so its size is paid on
// each run as well as on download. Goals: Uninstall.exe at most 2 MB, DarIR.dll
// at most 1 MB.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Shipped {
    const wchar_t* name;
    double goalMegabytes;
};

constexpr Shipped kShipped[] = {{L"Uninstall.exe", 2.0}, {L"DarIR.dll", 1.0}};
constexpr double kMegabyte = 1024.0 * 1024.0;

// The size in bytes, or -1 when the file cannot be read.
long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The build folder: where this program's folder (bench/) lies.
std::wstring BuildDir() {
    wchar_t self[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    for (int up = 0; up < 2 && !path.empty(); ++up) path = path.substr(0, path.find_last_of(L'\\'));
    return path;
}

}  // namespace

int main() {
    std::wstring build = BuildDir();
    int status = 0;
    for (const Shipped& shipped : kShipped) {
        long long size = FileSize(build + L"\\" + shipped.name);
        long long debug = FileSize(build + L"\\" + shipped.name + L".debug");
        if (size < 0) {
            std::printf("%ls: missing in %ls\n", shipped.name, build.c_str());
            status = 1;
            continue;
        }
        std::printf("%ls: %lld bytes (%.2f MB, goal at most %.0f MB); debug information beside it: %.2f MB\n",
                    shipped.name, size, size / kMegabyte, shipped.goalMegabytes,
                    debug < 0 ? 0.0 : debug / kMegabyte);
    }
    return status;
}
