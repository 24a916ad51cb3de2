/*
 * Creates a folder whose security descriptor, converted from the admin-only SDDL string, is
 * applied in the same call that creates it, so the folder never exists with other permissions.
 * CreateDirectoryW fails when the name already exists.
 */
#include "base/ProtectedFolder.h"

#include <windows.h>
#include <sddl.h>

#include "base/WinHandle.h"

namespace {

// Full control for the system and administrators, inherited by everything inside.
constexpr wchar_t kAdminOnlySecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace

const wchar_t* AdminOnlyFolderSecurity() { return kAdminOnlySecurity; }

bool CreateAdminOnlyFolder(const std::wstring& folder) {
    if (folder.empty()) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlySecurity, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return false;
    }
    // Owns the converted descriptor until return, so it stays valid while the folder is created.
    win::UniqueLocal owner(descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    return ::CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
}
