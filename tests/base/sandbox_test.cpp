// The Wine prefix the tests run in is a sandbox: what the program or a test
// creates or deletes cannot reach the machine's own files.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "base/PathUtil.h"
#include "support/TestSupport.h"

using testing_support::UnixPath;

namespace {

std::wstring SpecialFolderPath(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    // On failure this returns an empty path, which the ASSERT_FALSE in the loop below catches.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

// A text shorter than head cannot match, because the compared part is shorter than head.
bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

}  // namespace

TEST(TestPrefix, UserFoldersAreRealFoldersInsideThePrefix) {
    std::string drive = UnixPath(L"C:\\");
    ASSERT_FALSE(drive.empty()) << "not running under Wine";
    std::wstring profile = SpecialFolderPath(CSIDL_PROFILE);
    for (const std::wstring& folder :
         {SpecialFolderPath(CSIDL_DESKTOPDIRECTORY), SpecialFolderPath(CSIDL_PERSONAL), SpecialFolderPath(CSIDL_MYMUSIC), SpecialFolderPath(CSIDL_MYPICTURES),
          SpecialFolderPath(CSIDL_MYVIDEO), path::Join(profile, L"Downloads")}) {
        ASSERT_FALSE(folder.empty());
        DWORD attributes = ::GetFileAttributesW(folder.c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << text::ToUtf8(folder);
        // A reparse point could send writes outside the prefix even when the Windows path looks
        // local.
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << text::ToUtf8(folder) << " links out of the prefix";
        EXPECT_TRUE(StartsWith(UnixPath(folder), drive)) << UnixPath(folder);
    }
}

TEST(TestPrefix, NoDriveReachesTheMachinesRoot) {
    DWORD drives = ::GetLogicalDrives();
    // Bit 25 of the drive mask is Z:.
    EXPECT_FALSE(drives & (1u << ('Z' - 'A'))) << "z: is mapped";
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        // Letters without a mapped drive are skipped.
        if (!(drives & (1u << (letter - L'A')))) continue;
        std::string root = UnixPath(std::wstring(1, letter) + L":\\");
        EXPECT_NE(root, "/") << static_cast<char>(letter) << ": maps the machine's root";
    }
}

TEST(TestPrefix, DesktopIntegrationIsOff) {
    wchar_t overrides[1024] = {};
    DWORD length = ::GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 1024);
    ASSERT_GT(length, 0u);
    // In WINEDLLOVERRIDES, "=d" disables the named program, so Wine does not create desktop menu
    // entries.
    EXPECT_NE(std::wstring(overrides).find(L"winemenubuilder.exe=d"), std::wstring::npos) << text::ToUtf8(overrides);
}
