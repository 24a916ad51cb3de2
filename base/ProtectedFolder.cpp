#include "base/ProtectedFolder.h"

#include <windows.h>
#include <sddl.h>

namespace win {

const wchar_t kAdminOnlySecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

bool CreateAdminOnlyFolder(const std::wstring& path) {
    if (path.empty()) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlySecurity, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        // Without its protection the folder is not made at all.
        return false;
    }
    UniqueLocal owner(descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    return ::CreateDirectoryW(path.c_str(), &attributes) != FALSE;
}

UniqueFile PinFolder(const std::wstring& path) {
    // No FILE_SHARE_DELETE: renaming or deleting the folder needs DELETE access,
    // which this open refuses to everyone else while it lasts.
    return UniqueFile(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace win
